// Result codes: every operation of the server side reports success (0) or one
// of these. GetErrorMsg gives the text that logs and replies show; the operator
// may replace the English texts in section [error_msg] of the language file.
#pragma once

enum QVResultCode : int {
  QV_SUCCESS = 0,
  QV_ERR_UNKNOW = 9999,          // unclassified failure
  QV_ERR_MALLOC = 101,           // no memory, or a fixed list is full
  QV_ERR_NETWORK = 102,          // no connection or no reply
  QV_ERR_NOTSUPPORT = 103,       // unknown service kind or request
  QV_ERR_SRVNOTRUN = 105,        // the service is stopped
  QV_ERR_BUSY = 106,             // the table or service is busy
  QV_ERR_WINDOWCLOSED = 107,     // a table's transfer window is closed (no text of its own)
  QV_ERR_ACCOUNTEXIST = 201,
  QV_ERR_ACCOUNTNOTEXIST = 202,  // unknown account, id or FTP domain
  QV_ERR_PASSWORD = 203,
  QV_ERR_NETWORKCARD = 204,
  QV_ERR_DISABLED = 205,
  QV_ERR_EXPIRED = 206,
  QV_ERR_IPADDRESS = 207,
  QV_ERR_OVERMAX = 208,          // too many sessions or accounts
  QV_ERR_DENIED = 209,           // the session may not make this request
  QV_ERR_FILEOPEN = 301,
  QV_ERR_FILESEEK = 302,         // a position past the end of a file
  QV_ERR_FILEREAD = 303,
  QV_ERR_FILEWRITE = 304,
  QV_ERR_QUOTA = 305,
  QV_ERR_DBCONN = 401,
  QV_ERR_DBREAD = 402,
  QV_ERR_DBWRITE = 403,
  QV_ERR_TABLENOTEXIST = 404,
  QV_ERR_QORMASK = 405,          // the stamp-mask table or stamp column is missing
  QV_ERR_CREATETABLE = 406,
};

// The code's text; codes without a text of their own (0, 107, unknown codes)
// give "success", the first row's text. Valid for the life of the process.
const char* GetErrorMsg(int code);

// What a transfer client shows (online text, log) for its logon that a peer
// daemon refused with code. The peer answers a logon from a locked-out address
// exactly as a wrong password (a code of its own would tell a guesser when its
// guesses stop being checked), so the wrong password's text names that lock too.
// At most 255 characters.
const char* QVPPeerLogonText(int code);
