// How to reach a daemon or FTP server (tagNetConnInfo) and a database
// (tagDBConnInfo). Both cross the network inside account records and are kept
// in account ini files; packed, little-endian, text fields NUL-terminated.
#pragma once
#include <cstddef>
#include <cstdint>

// Transport and proxy bits of tagNetConnInfo::flags.
enum : uint32_t {
  QV_CONN_TCP = 0x01,
  QV_CONN_SOAP = 0x02,
  QV_CONN_PIPE = 0x04,
  QV_CONN_PATH = 0x08,
  QV_PROXY_NONE = 0x10,
  QV_PROXY_HTTP = 0x20,
  QV_PROXY_SOCKS5 = 0x40,
  QV_PROXY_SOCKS4 = 0x80,
};

// DBMS kinds and connection flag bits of tagDBConnInfo.
enum : uint8_t {
  QV_DBMS_MSSQL = 0,
  QV_DBMS_MYSQL = 1,
  QV_DBMS_ORACLE = 2,
  QV_DBMS_DB2 = 3,
};
enum : uint8_t {
  QV_DBFLAG_DSN = 0x01,             // the server field names an ODBC data source
  QV_DBFLAG_INTEGRATED = 0x02,      // SQL Server integrated security
  QV_DBFLAG_NO_METHOD = 0x04,       // the method flag is off
  QV_DBFLAG_NULL_STAMP_ZERO = 0x08, // stamp queries treat NULL stamps as 0
};

#pragma pack(push, 1)

//   0 flags          4 name[64]        68 host[64]        132 port
// 136 soapHost[64] 200 soapPort       204 pipeName[64]    268 localPath[200]
// 468 proxyHost[64] 532 proxyPort     536 proxyUser[64]   600 proxyPassword[64]
// 664 connectTimeout 668 sendTimeout  672 recvTimeout     676 user[64]
// 740 password[64]  (804)
struct tagNetConnInfo {
  uint32_t flags;
  char name[64];
  char host[64];
  uint32_t port;
  char soapHost[64];
  uint32_t soapPort;
  char pipeName[64];
  char localPath[200];
  char proxyHost[64];
  uint32_t proxyPort;
  char proxyUser[64];
  char proxyPassword[64];
  uint32_t connectTimeout;  // seconds
  uint32_t sendTimeout;
  uint32_t recvTimeout;
  char user[64];  // the account's user on the peer
  char password[64];
};

//   0 kind   1 flags   2 server[64]   66 database[64]  130 user[64]
// 194 owner[32]  226 reserved[20]  246 charset  250 clientId  254 codeMap
// 258 password[64]  322 stampColumn[64]  (386)
struct tagDBConnInfo {
  uint8_t kind;
  uint8_t flags;
  char server[64];  // or the data source name
  char database[64];
  char user[64];
  char owner[32];  // schema
  uint8_t reserved[20];
  int32_t charset;
  int32_t clientId;
  int32_t codeMap;  // 0 as stored, 1 UTF-16, 2 traditional in UTF-16, 3 Big5
  char password[64];
  char stampColumn[64];
};

#pragma pack(pop)

static_assert(sizeof(tagNetConnInfo) == 804);
static_assert(offsetof(tagNetConnInfo, host) == 68);
static_assert(offsetof(tagNetConnInfo, soapPort) == 200);
static_assert(offsetof(tagNetConnInfo, localPath) == 268);
static_assert(offsetof(tagNetConnInfo, proxyPassword) == 600);
static_assert(offsetof(tagNetConnInfo, connectTimeout) == 664);
static_assert(offsetof(tagNetConnInfo, user) == 676);
static_assert(offsetof(tagNetConnInfo, password) == 740);

static_assert(sizeof(tagDBConnInfo) == 386);
static_assert(offsetof(tagDBConnInfo, owner) == 194);
static_assert(offsetof(tagDBConnInfo, charset) == 246);
static_assert(offsetof(tagDBConnInfo, codeMap) == 254);
static_assert(offsetof(tagDBConnInfo, password) == 258);
static_assert(offsetof(tagDBConnInfo, stampColumn) == 322);
