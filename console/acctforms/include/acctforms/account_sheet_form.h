// The account sheet of one service kind without Qt: the kind's record, its
// get and set commands, the pages in order with the part of the record each
// edits, a new account's defaults, the checks on a fetched account and the
// record's last touches before it is sent. The sheet's Qt dialog builds one
// page per entry of Pages() and hands it exactly the part named there.
//
// Kinds: 0 system user, 1 FTP user, 2 FTP group, 3 file service, 4 file
// client, 5 database service, 6 database client.
// Threads: one thread at a time per form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvrecords/file_rules.h"

struct ReplyView;
class CSrvConnect;
struct tagAccountFTPUser;

namespace acctforms {

struct AccountSheetKind {
  int kind;
  size_t recordSize;
  uint32_t getCode, setCode;
  const char* section;  // the language section of the sheet's title and page names
  int icon;
  bool statusInFile;    // the get reply's status word is part of the account file's data
};
// Kinds 0 to 6; nullptr for any other.
const AccountSheetKind* SheetKind(int kind);

enum class SheetPageKind {
  Account, Netcards, QorUserAccess, FtpAccess, RTFile, RTdb, FtpHomepath, FtpDircfg, IPConfig, Netspeed,
  TransInfo, FlsNormal, Filemask, FLCAccount, FLCPolicy, Netcfg, FreqCfg, Autodel, DBSNormal, DBSExtcfg,
  Tablemgr, DbsReplace, DBCAccount, DBCNormal,
};
const char* SheetPageClass(SheetPageKind page);

// What one page edits. Parts point into the form's record (in place) or into
// the form's copies (copy: written back by FinishRecord).
struct SheetPage {
  SheetPageKind page;
  int icon;
  int folder;          // 1 for the statistics page, else 0
  void* part;          // the record, a part of it, or a copy
  void* part2;         // a second part: the card-policy copy, the second rights word, the domains' rights
  size_t count;        // records in a rule array
  bool copy;           // part (and part2) are the sheet's copies
  uint32_t arg = 0;    // statistics: its kind; periods: the mode word; net: 1 lets a local path be used
  uint32_t arg2 = 0;   // periods: the default interval of a new window
};

// What a new account takes from the console and its logon.
struct SheetContext {
  uint32_t now = 0;  // packed local date-time (CurrentPackedTime's form)
  int oemCode = 0;
  std::string dbMasks[4];  // the logon reply's database-service owner and stamp, database-client owner and stamp
};

// The date YYYYMMDD of a packed date-time.
uint32_t PackedDate(uint32_t packed);

class AccountSheetForm {
 public:
  // A zeroed record of the kind (kind 0 to 6).
  explicit AccountSheetForm(int kind);
  AccountSheetForm(const AccountSheetForm&) = delete;
  AccountSheetForm& operator=(const AccountSheetForm&) = delete;

  const AccountSheetKind& Kind() const { return *kind_; }
  char* Record() { return record_.data(); }
  const char* Record() const { return record_.data(); }
  template <class R>
  R* As() {
    return reinterpret_cast<R*>(record_.data());
  }
  // The id the set command carries: 0 for a new account.
  uint32_t Id() const { return id_; }
  // The status word of the get reply (kinds 5 and 6), kept for the file.
  uint32_t Status() const { return status_; }

  // A new account: the kind's defaults on the zeroed record.
  void SetNewDefaults(const SheetContext& context);
  // An existing account from its get reply: false (the sheet stays closed)
  // without a reply, with a non-zero status, a short record or another id.
  bool TakeFetched(const ReplyView& reply, uint32_t id);

  // The pages in order; stable once the record is set.
  const std::vector<SheetPage>& Pages();
  // On OK, before the record pages store: the copies go back into the record.
  void WriteBackCopies();
  // Last on OK: a database client's time-outs raised to at least 15, 60 and 60 s.
  void RaiseClientTimeouts();
  void FinishRecord() {
    WriteBackCopies();
    RaiseClientTimeouts();
  }

  // The copies some pages edit.
  uint32_t rights[6] = {};  // system user: rights words 0 to 5
  uint8_t cardPolicy = 0;
  tagMapedPath maps[64];    // FTP user and group: the mapped folders

 private:
  void TakeCopies();
  void BuildPages();
  const AccountSheetKind* kind_;
  std::vector<char> record_;
  uint32_t id_ = 0;
  uint32_t status_ = 0;
  std::vector<SheetPage> pages_;
};

// The account's record from the get reply as the account file holds it (the
// status word first for kinds 5 and 6); false as TakeFetched refuses.
bool ReadAccountReply(const AccountSheetKind& kind, const ReplyView& reply, uint32_t id, std::string* data);
// The kind's get command's reply.
ReplyView RequestAccount(CSrvConnect& connection, const AccountSheetKind& kind, uint32_t domain, uint32_t id);
// The kind's get command; false as ReadAccountReply.
bool FetchAccount(CSrvConnect& connection, const AccountSheetKind& kind, uint32_t domain, uint32_t id,
                  std::string* data);
// The kind's set command with the id and the record; the result (0 accepted,
// 102 without a reply).
uint32_t SendAccount(CSrvConnect& connection, const AccountSheetKind& kind, uint32_t domain, uint32_t id,
                     const char* record);

// An FTP user's record as it leaves for a file or arrives from one: the
// folders and rules its groups and domain lent it are dropped, its own folders
// and rules closed up from the start.
void KeepOwnFtpFolders(tagAccountFTPUser* user);

}  // namespace acctforms
