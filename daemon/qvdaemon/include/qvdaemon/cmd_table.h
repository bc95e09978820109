// The daemon's command rows. One row says everything about a command: its code
// and name, its request layout (the body size the handler may read), the logon
// it needs, who among the consoles may send it (a rights rule), how a refusal
// is answered, and its handler. The frame layer finds the row once per request
// (CCmdSession::FindCommand); the session checks logon and rights from the row
// and hands the handler a reader over the body.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "qvmemory/fields.h"
#include "qvnetctrl/srv_ctrl.h"
#include "qvrecords/daemon_records.h"

class CCmdSession;

// Who a command serves.
enum class QVDLogon : uint8_t {
  None,        // always (the logons)
  Console,     // after a console logon; otherwise the connection closes
  FileClient,  // after a file-client logon; otherwise 209
  DBClient,    // after a database-client logon; otherwise 209
  Any,         // after any of these logons; otherwise the connection closes
};

// The pages of a service kind whose rights bit a command needs.
// AccountNames: the account names that the accounts, totals and files (or
// tables) pages list, allowed with any of those pages.
enum class QVDPage : uint8_t { Online, Accounts, Log, Totals, Files, AccountNames };

// What a rights rule says of one request. Unseen: the FTP domain it names is
// unknown or hidden from the console; both answer alike.
enum class QVDVerdict : uint8_t { Allowed, Refused, Unseen };

// How the kind word of a request names its service.
enum class QVDKindWords : uint8_t {
  Protocol,          // 0 to 6; other kinds reach nothing and need no right
  DBServiceElseClient,  // 5 the database service, any other value the database client
};

// One need of a rule: any of bits in a word of the console's rights block.
struct tagRightsNeed {
  QVDRightsWord word;
  uint32_t bits;
};

// Who among the consoles may send a command, as data. Build one with the
// functions below: Open(), Needs(word, bits) with .And(...) and .InDomain(...),
// AnyOf({...}), KindPage(page, at) or Custom(function).
struct tagRightsRule {
  enum class Form : uint8_t { Open, Words, KindPage, Custom };
  Form form = Form::Open;
  // Words: at least one of any[] (bits 0 ends the list), and also[] each.
  tagRightsNeed any[4] = {};
  tagRightsNeed also = {QVD_RIGHTS_DAEMON, 0};
  // Words: and the FTP domain whose id is at this body offset is one the
  // console sees, with any of domainBits of its domain word (0: seeing it).
  int8_t domainAt = -1;
  uint32_t domainBits = 0;
  // KindPage: the page of the kind whose word is at kindAt (the FTP domain id follows it).
  QVDPage page = QVDPage::Online;
  uint8_t kindAt = 0;
  QVDKindWords kinds = QVDKindWords::Protocol;
  // Custom: a rule that needs code.
  QVDVerdict (*check)(CCmdSession& session, qvm::BodyReader body) = nullptr;

  constexpr tagRightsRule And(QVDRightsWord word, uint32_t bits) const {
    tagRightsRule r = *this;
    r.also = {word, bits};
    return r;
  }
  constexpr tagRightsRule InDomain(int8_t offset, uint32_t bits = 0) const {
    tagRightsRule r = *this;
    if (r.form == Form::Open) r.form = Form::Words;
    r.domainAt = offset;
    r.domainBits = bits;
    return r;
  }
  constexpr tagRightsRule Kinds(QVDKindWords words) const {
    tagRightsRule r = *this;
    r.kinds = words;
    return r;
  }
};

constexpr tagRightsRule Open() { return {}; }
constexpr tagRightsRule Needs(QVDRightsWord word, uint32_t bits) {
  tagRightsRule r;
  r.form = tagRightsRule::Form::Words;
  r.any[0] = {word, bits};
  return r;
}
constexpr tagRightsRule AnyOf(std::initializer_list<tagRightsNeed> needs) {
  tagRightsRule r;
  r.form = tagRightsRule::Form::Words;
  int i = 0;
  for (const tagRightsNeed& n : needs)
    if (i < 4) r.any[i++] = n;
  return r;
}
constexpr tagRightsRule KindPage(QVDPage page, uint8_t kindAt = 0) {
  tagRightsRule r;
  r.form = tagRightsRule::Form::KindPage;
  r.page = page;
  r.kindAt = kindAt;
  return r;
}
constexpr tagRightsRule Custom(QVDVerdict (*check)(CCmdSession&, qvm::BodyReader)) {
  tagRightsRule r;
  r.form = tagRightsRule::Form::Custom;
  r.check = check;
  return r;
}

// The rules that need code (cmd_access.cpp): 3111 (another account's domain
// list), 3112 (a new domain or a change of one), 1002 (by the kind it controls).
QVDVerdict QVDMayListDomainsOf(CCmdSession& session, qvm::BodyReader body);
QVDVerdict QVDMaySetDomain(CCmdSession& session, qvm::BodyReader body);
QVDVerdict QVDMayControl(CCmdSession& session, qvm::BodyReader body);

// How a refused request is answered: a reply of size bytes, zero but for the
// result word at codeAt (209, or 202 for an FTP domain the console cannot
// see) and echoWidth request bytes copied from echoFrom to echoTo. A size of 0
// closes the connection without a reply.
struct tagRefusal {
  uint32_t size = 0;
  int8_t codeAt = -1;
  uint8_t echoFrom = 0;
  uint8_t echoTo = 0;
  uint8_t echoWidth = 0;
};
inline constexpr tagRefusal kCloses{};
// The result code as the whole reply.
inline constexpr tagRefusal kAnswersCode{4, 0};
// The command's empty answer of n zero bytes (count 0, empty list, one zero byte...).
constexpr tagRefusal EmptyAnswer(uint32_t n) { return {n, -1}; }

// One command. The frame layer reads the tagCmdEntry part (every row
// dispatches to CCmdSession::Dispatch); the rest is the daemon's.
struct tagCmdRow : tagCmdEntry {
  const char* name;
  QVDLogon logon;
  tagRightsRule rights;
  tagRefusal refusal;
  bool (CCmdSession::*handle)(qvm::BodyReader& body);
};

// The rows in protocol order (count in *n).
const tagCmdRow* QVDCommandRows(size_t* n);
// The row of a command, or null.
const tagCmdRow* QVDFindCommand(uint32_t command);
