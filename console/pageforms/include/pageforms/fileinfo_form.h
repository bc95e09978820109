// The remote file page's form: the account list items, the entry records built
// from a 2004 listing (folders and files each in name order without regard to
// case, the parent entry with the latest times and the sum of the counts), the
// cells and colours of an entry, and the path navigation. Texts are GBK.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "concore/reply_readers.h"
#include "pageforms/online_form.h"
#include "shellcore/report_compare.h"

// An item of an account drop-down: the text and the id it carries.
struct AccountItem {
  std::string text;
  int64_t id;
};
// The first item, then the accounts in reply order; FTP domains (kind 1) show
// "G:" before groups and "U:" before users when prefixed.
std::vector<AccountItem> AccountItems(const std::vector<tagUserListEx>& accounts, const std::string& first,
                                      int64_t firstId, bool ftpPrefix);
// The index of the item carrying id, else 0.
int AccountIndex(const std::vector<AccountItem>& items, int64_t id);

struct FileEntry {
  int kind = 2;  // 0 parent entry, 1 folder, 2 file
  int icon = 0;  // 0 parent, 1 folder, 2 file (the page picks a file's icon from its name)
  std::string name;
  uint32_t writeTime = 0;  // seconds since 1970
  uint64_t size = 0;
  uint32_t lastAccess = 0;  // packed date-time
  uint32_t count = 0;
  uint32_t flags = 0;
  bool operator==(const FileEntry& o) const {
    return kind == o.kind && icon == o.icon && name == o.name && writeTime == o.writeTime && size == o.size &&
           lastAccess == o.lastAccess && count == o.count && flags == o.flags;
  }
};

// The rows of a folder: the parent entry (below any folder but "/"), the
// folders, then the files.
std::vector<FileEntry> FolderEntries(const std::vector<ListingEntry>& listing, const std::string& path);

const std::vector<PageColumn>& FileInfoColumns();
std::vector<std::string> FileEntryCells(const FileEntry& e);
// Red for system entries, grey for hidden ones, else the default colour.
int64_t FileEntryColour(const FileEntry& e);
ReportFileKey FileEntryKey(const FileEntry& e);
// Seconds since 1970 as local "%d-%02d-%02d %02d:%02d:%02d".
std::string LocalTimeText(uint32_t seconds);

// Paths start and end with "/".
std::string ParentPath(const std::string& path);
// Opening an entry: the new path, or the same one for a file.
std::string OpenEntryPath(const std::string& path, const FileEntry& e);
