/*
 * Carries out the noted FTP-domain changes. QVDNoteDomainChange writes the kind, id, old and new
 * names into one [change] section and saves it, QVDMoveDomainFolder renames the folder and syncs
 * the parent, and QVDDropDomainChangeNote removes the note. At start, QVDSettleDomainChange reads
 * the note back and lets SettleRename or SettleDelete decide from folder existence and listed
 * names whether the change happened.
 */
#include "ftp_domain_changes.h"

#include <strings.h>

#include <cstring>

#include "platform/files.h"
#include "qvdaemon/system_module.h"
#include "qvfile/paths.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"

namespace {
constexpr const char* kNoteFormat = "%sconfig/ftpdomain_change.ini";
constexpr const char* kRename = "rename";
constexpr const char* kDelete = "delete";

bool FolderExists(const char* name) {
  const std::string folder = CSystemModule::DomainFolder(name);
  // A name that gives no folder path counts as a missing folder.
  return !folder.empty() && QVFIsExist(folder.c_str(), 1) != 0;
}

bool Names(const tagFtpDomain& d, const std::string& name) {
  return strncasecmp(d.name, name.c_str(), sizeof d.name) == 0;
}

bool ListNames(const std::vector<tagFtpDomain>& listed, const std::string& name) {
  for (const tagFtpDomain& d : listed)
    if (Names(d, name)) return true;
  return false;
}

void SettleRename(const QVDDomainChange& change, std::vector<tagFtpDomain>& listed) {
  // The rename is applied only when the old folder is gone, the new one exists, and no listed
  // domain already has the new name. Only the entry whose id and exact old name match takes the
  // new name.
  if (FolderExists(change.from.c_str()) || !FolderExists(change.to.c_str()) || ListNames(listed, change.to)) return;
  for (tagFtpDomain& d : listed)
    if (d.id == change.id && qvm::GetField(d.name) == change.from) qvm::SetField(d.name, change.to);
}

void SettleDelete(const QVDDomainChange& change, const std::vector<tagFtpDomain>& listed) {
  // If the list still holds the domain's id, the delete was never saved and its folder stays.
  for (const tagFtpDomain& d : listed)
    if (d.id == change.id) return;
  // Never the folder of a domain that the list still serves.
  if (ListNames(listed, change.from)) return;
  const std::string folder = CSystemModule::DomainFolder(change.from.c_str());
  if (!folder.empty()) QVFRemoveDirectory(folder.c_str());
}
}  // namespace

bool QVDNoteDomainChange(const QVDDomainChange& change) {
  IQVIniCtrl note(kNoteFormat, MAIN_PATH);
  // The && chain stops at the first failed set, and the note counts as written only when Save
  // returns 1.
  const bool set = note.SetString("change", "kind", change.kind == QVDDomainChange::Kind::kRename ? kRename : kDelete) &&
                   note.SetInfo("change", "id", "%u", change.id) &&
                   note.SetString("change", "from", change.from.c_str()) &&
                   note.SetString("change", "to", change.to.c_str());
  return set && note.Save() == 1;
}

void QVDDropDomainChangeNote() { QVIRemoveConfig(kNoteFormat, MAIN_PATH); }

bool QVDMoveDomainFolder(const char* oldName, const char* newName) {
  const std::string from = CSystemModule::DomainFolder(oldName);
  const std::string to = CSystemModule::DomainFolder(newName);
  if (from.empty() || to.empty()) return false;
  // When the old folder is absent, no rename is tried and nothing is synced.
  if (!QVFIsExist(from.c_str(), 1)) return true;
  std::string nativeFrom, nativeTo, nativeParent;
  if (!QVFNativePath(from.c_str(), &nativeFrom) || !QVFNativePath(to.c_str(), &nativeTo)) return false;
  if (!qvplat::RenamePath(nativeFrom.c_str(), nativeTo.c_str())) return false;
  // The move must be on disk before config/system.ini names the new folder.
  if (QVFNativePath((std::string(MAIN_PATH) + "ftpdomains").c_str(), &nativeParent))
    qvplat::SyncFolder(nativeParent.c_str());
  return true;
}

bool QVDSettleDomainChange(std::vector<tagFtpDomain>& listed) {
  IQVIniCtrl note(kNoteFormat, MAIN_PATH);
  // With no note file the function returns false, so the caller has no list to save.
  if (!QVFIsExist(note.Path().c_str(), 2)) return false;
  char kind[16] = {}, from[64] = {}, to[64] = {};
  QVDDomainChange change;
  change.id = static_cast<uint32_t>(note.GetInt("change", "id", 0));
  note.GetString("change", "kind", "", kind, sizeof kind);
  note.GetString("change", "from", "", from, sizeof from);
  note.GetString("change", "to", "", to, sizeof to);
  change.from = from;
  change.to = to;
  // A note without an id or old name still returns true, so the list is saved and the note dropped
  // without settling anything.
  if (change.id == 0 || change.from.empty()) return true;
  // Kinds are compared case-sensitively. A rename needs a new name, and an unknown kind settles
  // nothing.
  if (std::strcmp(kind, kRename) == 0 && !change.to.empty()) SettleRename(change, listed);
  if (std::strcmp(kind, kDelete) == 0) SettleDelete(change, listed);
  return true;
}
