// The daemon's command table: every command code with its body buffer size and
// who may send it. The frame layer sees the tagCmdEntry form (every row
// dispatching to CCmdSession::OnCommand); the session looks up the full row.
#pragma once
#include <cstdint>

#include "qvnetctrl/srv_ctrl.h"

class CCmdSession;

// Who a command serves.
enum class QVDLogon : uint8_t {
  None,        // always (the logons)
  Console,     // after a console logon; otherwise the connection closes
  FileClient,  // after a file-client logon; otherwise 209
  DBClient,    // after a database-client logon; otherwise 209
  Any,         // after any of these logons; otherwise the connection closes
};

struct tagCmdRow {
  uint32_t command;
  const char* name;
  uint32_t bodySize;
  QVDLogon logon;
  // The reply starts with a result code, so a refused request answers 209;
  // otherwise a refused console request closes the connection.
  bool replyHasCode;
  bool (CCmdSession::*handler)(char* body);
};

// The rows in table order, ended by a row with command 0.
const tagCmdRow* QVDCommandRows();
// The row of a command, or null.
const tagCmdRow* QVDFindCommand(uint32_t command);
// The table in the frame layer's form.
const tagCmdEntry* QVDCommandTable();
