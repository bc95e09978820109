/*
 * Reads and writes one account's ini file, config/fltransfer/<name>.ini under MAIN_PATH, and keeps
 * the account's paths and text fields in shape for the rest of the client. LoadFLAccountFile fills
 * the record field by field, sets the account name from the file name, then normalises the two
 * paths. SaveFLAccountFile first makes the folders the file needs, then writes the same sections
 * back. FLLocalFoldersAllowed and TerminateFLAccount check or repair a record, whether it was
 * loaded from a file or received.
 */
#include <cstring>
#include <string>

#include "fl_client_impl.h"
#include "platform/files.h"
#include "qvfile/folder_overlap.h"
#include "qvinfoctrl/ini_ctrl.h"
#include "qvmemory/fields.h"
#include "qvplus/install.h"

namespace {

// Turns every backslash into '/', so "a\b\" becomes "a/b/".
std::string Slashes(const char* text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

}  // namespace

std::string FLAccountFile(const char* name) { return std::string(MAIN_PATH) + "config/fltransfer/" + name + ".ini"; }

void NormaliseFLPaths(tagAccountFLTrans* a) {
  std::string home = Slashes(a->homepath);
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  qvm::SetField(a->homepath, home);
  std::string start = Slashes(a->startpath);
  // An empty startpath becomes "/".
  if (start.empty() || start.back() != '/') {
    // Keeps room for the added '/' and the terminator: with the 200-byte field, a 199-character
    // path is cut to 198, and the '/' brings it back to 199.
    if (start.size() + 1 >= sizeof a->startpath) start.resize(sizeof a->startpath - 2);
    start += '/';
  }
  qvm::SetField(a->startpath, start);
}

bool FLLocalFoldersAllowed(const tagAccountFLTrans& a) {
  // Runs refuse a home or a path endpoint's folder that is empty or relative
  // (FLUnsafePaths, the path endpoint), so only an absolute one leads anywhere.
  auto allowed = [](const char* field, size_t size) {
    // strnlen keeps the read inside the field even when the field has no terminator.
    const std::string folder(field, ::strnlen(field, size));
    return folder.empty() || folder[0] != '/' || !QVFFolderOverlaps(folder, MAIN_PATH);
  };
  if (!allowed(a.homepath, sizeof a.homepath)) return false;
  // Only a path endpoint has a second local folder to check; other kinds pass on the home folder
  // alone.
  return a.endpoint != QVFL_PATH || allowed(a.connection.localPath, sizeof a.connection.localPath);
}

void LoadFLAccountFile(const char* name, tagAccountFLTrans* a, tagTransDayInfo* days) {
  IQVIniCtrl ini("%s", FLAccountFile(name).c_str());
  ini.GetInfo("account", "property", "0|0|0|1|1|0", "B|B|B|L|B|B", &a->disabled, &a->mode, &a->endpoint, &a->tolerance,
              &a->timerule, &a->reserved);
  ini.GetInfo("account", "access", "0|0", "L|L", &a->modified, &a->lastaccess);
  ini.GetString("account", "homepath", "", a->homepath, sizeof a->homepath);
  ini.GetString("account", "startpath", "", a->startpath, sizeof a->startpath);
  ini.GetString("account", "louser", "", a->louser, sizeof a->louser);
  unsigned char flag = 0;
  ini.GetPasswd("account", "lopasswd", a->lopasswd, &flag);
  ini.GetInfo("account", "ftptype", "0", "B", &a->ftptype);
  ini.LoadFilemask("account", a->filemask, QVFL_MASKS);
  ini.LoadConnInfo("account", &a->connection);
  ini.LoadPeriod("account", a->period, QVFL_PERIODS);
  ini.LoadSpeed("account", a->netspeed, QVFL_SPEEDS);
  ini.LoadAutoDel("account", a->delinfo, QVFL_DELETES);
  ini.LoadTransInfo("account", days);
  // Set after LoadConnInfo, so the account is named by its file whatever the connection section
  // held.
  qvm::SetField(a->connection.name, name);
  NormaliseFLPaths(a);
}

bool SaveFLAccountFile(const tagAccountFLTrans& a, const tagTransDayInfo* days) {
  // The parent folder is made before the child.
  qvplat::MakeFolder((std::string(MAIN_PATH) + "config").c_str(), 0755);
  qvplat::MakeFolder((std::string(MAIN_PATH) + "config/fltransfer").c_str(), 0755);
  IQVIniCtrl ini("%s", FLAccountFile(a.connection.name).c_str());
  ini.SetInfo("account", "property", "%d|%d|%d|%u|%d|%d", a.disabled, a.mode, a.endpoint, a.tolerance, a.timerule,
              a.reserved);
  ini.SetInfo("account", "access", "%u|%u", a.modified, a.lastaccess);
  ini.SetString("account", "homepath", a.homepath);
  ini.SetString("account", "startpath", a.startpath);
  ini.SetString("account", "louser", a.louser);
  ini.SetPasswd("account", "lopasswd", a.lopasswd, 0);
  ini.SetInfo("account", "ftptype", "%d", a.ftptype);
  ini.SaveFilemask("account", a.filemask, QVFL_MASKS);
  ini.SaveConnInfo("account", &a.connection);
  ini.SavePeriod("account", a.period, QVFL_PERIODS);
  ini.SaveSpeed("account", a.netspeed, QVFL_SPEEDS);
  ini.SaveAutoDel("account", a.delinfo, QVFL_DELETES);
  ini.SaveTransInfo("account", days);
  // Succeeds only when Save returns exactly 1.
  return ini.Save() == 1;
}

void TerminateFLAccount(tagAccountFLTrans* a) {
  tagNetConnInfo& c = a->connection;
  for (char* f : {c.name, c.host, c.soapHost, c.pipeName, c.proxyHost, c.proxyUser, c.proxyPassword, c.user,
                  c.password})
    f[63] = '\0';
  qvm::TerminateField(c.localPath);
  qvm::TerminateField(a->homepath);
  qvm::TerminateField(a->startpath);
  qvm::TerminateField(a->louser);
  qvm::TerminateField(a->lopasswd);
  for (auto& m : a->filemask) qvm::TerminateField(m.pattern);
  for (auto& d : a->delinfo) qvm::TerminateField(d.pattern);
}
