// Renames and deletes of FTP domains that a crash cannot split.
//
// A rename moves the folder ftpdomains/<old> and a delete removes
// ftpdomains/<name>, and the domain list in config/system.ini must follow. A
// crash between the two would leave the list naming a folder that is gone, and
// the next start would serve an empty domain under that name: every user of
// the domain lost. So a change is first noted in config/ftpdomain_change.ini
// (written whole, like every configuration file), then the folder and the list
// change, and the note goes last. A start that finds a note settles the change
// before any domain loads, by what the list and the folders show:
//  - rename: the list still names the old folder, which is gone, and the new
//    one is there: the move happened, the domain takes the new name. Otherwise
//    the list stands (the move did not happen, or the list was saved).
//  - delete: the list no longer holds the domain: the delete was saved, and
//    what is left of its folder is removed. Otherwise nothing was removed yet
//    and the domain stays whole.
//
// Threads: called under the system module's account-list lock, like every
// change of the domain list, so one note at a time exists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qvftpsrv/ftp_records.h"

struct QVDDomainChange {
  enum class Kind { kRename, kDelete };
  Kind kind = Kind::kRename;
  uint32_t id = 0;
  std::string from;  // the domain's name before the change
  std::string to;    // the new name of a rename
};

// Writes the note; false when it is not on disk (then nothing may change).
bool QVDNoteDomainChange(const QVDDomainChange& change);
// Removes the note once the folders and config/system.ini agree.
void QVDDropDomainChangeNote();

// Moves a domain's folder to its new name; true when the new folder holds it.
// A folder removed by hand is no failure: the new tree is made afresh.
bool QVDMoveDomainFolder(const char* oldName, const char* newName);

// Settles a noted change in the domains read from config/system.ini (in
// place) and in the folders. True when a note was there: the list must then
// be saved before the note is dropped.
bool QVDSettleDomainChange(std::vector<tagFtpDomain>& listed);
