/*
 * Builds the user list pages' texts, where each of the seven kinds has a column layout, a prefix
 * and a row renderer that picks fields from a tagUserList. UserListCache compares each reply with
 * the last kept one to decide whether the shown list must be rebuilt. The kind indexes fixed
 * arrays without a check, so it must lie between 0 and kUserKinds - 1. A kind's column count must
 * equal the number of cells UserRowCells returns for it.
 */
#include "pageforms/usercfg_form.h"

#include <cstring>

#include "concore/console_helpers.h"
#include "qvmemory/fields.h"

namespace {

// Alignment codes for PageColumn: left, centre and right.
constexpr int L = 0, C = 1, R = 2;
const std::string kTransferTypes[2] = {"DOWNLOAD", "UPLOAD"};

std::string Num(uint64_t v) { return FormatLargeNumber(v); }
// Type 0 is a download, and any other value reads as an upload.
std::string Type(uint32_t type) { return kTransferTypes[type == 0 ? 0 : 1]; }

}  // namespace

// The table is indexed without a check, so kind must be below kUserKinds.
const char* UserListPrefix(int kind) {
  static const char* prefixes[kUserKinds] = {"qorlist", "ftplist", "ftpgroup", "flslist",
                                             "flclist", "dbslist", "dbclist"};
  return prefixes[kind];
}

// Kind 0 has twelve columns, six shared ones and six hex words. Every other layout lists its
// columns in the order UserRowCells returns the cells.
const std::vector<PageColumn>& UserListColumns(int kind) {
  static const std::vector<PageColumn> columns[kUserKinds] = {
      {{"ID", L, 56}, {"NAME", L, 90}, {"USER", L, 120}, {"MODIFIED", C, 126}, {"LOGON", C, 126},
       {"EXPIRY", L, 72}, {"SYSTEM", L, 60}, {"FILE SERVICE", L, 60}, {"FILE CLIENT", L, 60},
       {"DB SERVICE", L, 60}, {"DB CLIENT", L, 60}, {"FTP", L, 60}},
      {{"ID", L, 56}, {"NAME", L, 90}, {"USER", L, 120}, {"MODIFIED", C, 126}, {"LOGON", C, 126},
       {"EXPIRY", L, 72}, {"LOGONS", R, 72}, {"UPLOADS", R, 72}, {"DOWNLOADS", R, 72}, {"UPLOADED", R, 72},
       {"DOWNLOADED", R, 72}},
      {{"ID", L, 56}, {"NAME", L, 90}, {"USER", L, 120}, {"MODIFIED", C, 126}, {"LOGON", C, 126},
       {"LOGONS", R, 72}, {"UPLOADS", R, 72}, {"DOWNLOADS", R, 72}, {"UPLOADED", R, 72}, {"DOWNLOADED", R, 72}},
      {{"ID", L, 56}, {"TYPE", L, 70}, {"NAME", L, 90}, {"USER", L, 120}, {"MODIFIED", C, 126},
       {"LOGON", C, 126}, {"EXPIRY", L, 72}, {"LOGONS", R, 72}, {"UPLOADS", R, 72}, {"DOWNLOADS", R, 72},
       {"UPLOADED", R, 72}, {"DOWNLOADED", R, 72}},
      {{"ID", L, 56}, {"NAME", L, 120}, {"ENDPOINT", L, 70}, {"MODE", L, 70}, {"ACCOUNT", L, 100},
       {"USER", L, 140}, {"MODIFIED", C, 126}, {"LOGON", C, 126}, {"MEMO", L, 280}},
      {{"ID", L, 56}, {"TYPE", L, 70}, {"NAME", L, 90}, {"DATABASE", L, 200}, {"EXPIRY", L, 72},
       {"LOGONS", R, 72}, {"RECORDS", R, 90}, {"BYTES", R, 90}, {"LOGON", C, 126}, {"MODIFIED", C, 126}},
      {{"ID", L, 56}, {"NAME", L, 120}, {"TYPE", L, 70}, {"USER", L, 100}, {"DATABASE", L, 140},
       {"MEMO", L, 200}, {"LOGON", C, 126}, {"MODIFIED", C, 126}},
  };
  return columns[kind];
}

std::vector<std::string> UserRowCells(int kind, const tagUserList& r, const std::string (&modeTexts)[4]) {
  // The shared texts are formatted once up front, and each kind picks the subset it shows.
  const std::string id = std::to_string(r.id), name = qvm::GetField(r.account), user = qvm::GetField(r.user),
                    modified = ListTimeText(r.modified), logon = ListTimeText(r.lastLogon),
                    expiry = ListDateText(r.expiry), logons = Num(r.todayLogons), ups = Num(r.todayUploadCount),
                    downs = Num(r.todayDownloadCount), upBytes = FormatByteSize(r.todayUploadBytes),
                    downBytes = FormatByteSize(r.todayDownloadBytes), kindText = qvm::GetField(r.kindText);
  switch (kind) {
    case 0: {
      std::vector<std::string> cells = {id, name, user, modified, logon, expiry};
      // Reads 24 bytes of kindText as six 4-byte words through memcpy, which needs no alignment,
      // and shows the low 16 bits of each in hex; for example, 0x1FFFF becomes FFFF.
      for (int w = 0; w < 6; ++w) {
        uint32_t word;
        std::memcpy(&word, r.kindText + 4 * w, 4);
        cells.push_back(ListHexText(static_cast<uint16_t>(word)));
      }
      return cells;
    }
    case 1: return {id, name, user, modified, logon, expiry, logons, ups, downs, upBytes, downBytes};
    case 2: return {id, name, user, modified, logon, logons, ups, downs, upBytes, downBytes};
    case 3: return {id, Type(r.type), name, user, modified, logon, expiry, logons, ups, downs, upBytes, downBytes};
    case 4: {
      std::vector<std::string> cells = {id};
      // The id comes first, followed by the cells FileClientAccountRow returns for the record, the
      // mode texts and kindText.
      for (std::string& c : FileClientAccountRow(r, modeTexts, kindText)) cells.push_back(std::move(c));
      return cells;
    }
    case 5:
      // Counts and bytes are summed over both directions, so 1,234,567 uploads plus 3 downloads
      // show as 1,234,570.
      return {id, Type(r.type), name, kindText, expiry, logons, Num(r.todayUploadCount + r.todayDownloadCount),
              FormatByteSize(r.todayUploadBytes + r.todayDownloadBytes), logon, modified};
    case 6: return {id, name, Type(r.type), user, kindText, qvm::GetField(r.memo), logon, modified};
  }
  // An unknown kind gives no cells.
  return {};
}

bool UserListCache::Update(const std::vector<tagUserList>& reply, int listRows) {
  // The reply is capped at kUserCacheRows, so a reply of 1100 rows keeps only the first 1024.
  const size_t n = std::min(reply.size(), kUserCacheRows);
  // listRows is how many rows the shown list has, and a mismatch forces a rebuild even when the
  // records are unchanged.
  const bool changed = static_cast<int>(n) != listRows;
  // When nothing was received and nothing is shown, no rebuild is needed.
  if (n == 0 && listRows == 0) return false;
  // The comparison covers whole records, so a change in any byte, even in a field no column shows,
  // triggers a rebuild. When changed is true the memcmp is skipped, which also covers an empty
  // reply on a filled list.
  if (!changed && n == rows_.size() && std::memcmp(rows_.data(), reply.data(), n * sizeof(tagUserList)) == 0)
    return false;
  // Only the capped rows are copied, and an empty reply leaves the cache empty.
  rows_.assign(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
  return true;
}

// Returns the menu's command ids in the order the menu lists them.
std::vector<int> UserMenuIds() {
  return {kUserRefresh, kUserExport, kUserExportConfig, kUserImportConfig, kUserAdd,
          kUserModify,  kUserDelete, kUserPassword,     kUserHelp};
}

// For example, "Delete" with account bob and user "Bob B" gives "Delete bob[ Bob B ]?".
std::string UserDeleteQuestion(const std::string& deleteText, const tagUserList& row) {
  return deleteText + " " + qvm::GetField(row.account) + "[ " + qvm::GetField(row.user) + " ]?";
}
