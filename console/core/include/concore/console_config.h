// CConsoleConfig: what the console keeps between runs in config/qoradmin.ini of
// the install folder (language file, random-password settings, last tree node
// and page, registered daemons), the language files present, and the local
// daemon's entry built from the daemon's own configuration. Registration
// passwords are stored enciphered (EncodeStoredPassword).
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "qvrecords/conn_info.h"

class IQVIniCtrl;

struct LanguageEntry {
  std::string displayName;  // the file's trimmed first line (GBK)
  std::string fileName;
};

class CConsoleConfig {
 public:
  // folder: the install folder with a trailing '/' (the process's when empty).
  explicit CConsoleConfig(std::string folder = {});

  void Load();
  // Rewrites the file whole (temporary file and rename, mode 0600); false when
  // the write failed, the old file then stays.
  bool SaveAll();
  // Appends a copy and rewrites the file; the new entry, or null when the entry
  // is refused (see WriteRegistration).
  tagNetConnInfo* Append(const tagNetConnInfo& entry, std::string* refusedField = nullptr);
  // Removes the entry when it is in the list, then rewrites the file.
  bool Delete(const tagNetConnInfo* entry);

  // One [itemreg<n>] section.
  static void ReadRegistration(const IQVIniCtrl& ini, const char* section, tagNetConnInfo* entry);
  // False, writing nothing, when a field would shift the fields after it on
  // the next load ('|' in a shared value, a line break anywhere); *field names it.
  static bool WriteRegistration(IQVIniCtrl& ini, const char* section, const tagNetConnInfo& entry,
                                std::string* field = nullptr);
  // The local daemon's entry from config/system.ini and the account's file.
  void ReadLocalServer(tagNetConnInfo* entry) const;

  std::string languageFile;
  uint32_t randLength = 8;
  int32_t randOptions = -1;
  uint64_t treeNode = 0;
  int page = 0;
  std::list<tagNetConnInfo> registrations;  // the local entry first
  std::vector<LanguageEntry> languages;
  const std::string& Folder() const { return folder_; }
  std::string IniPath() const { return folder_ + "config/qoradmin.ini"; }

 private:
  std::string folder_;
};

// Starts the local daemon without asking anything: through systemd when it
// runs and manages the unit, else the program of the install folder, detached,
// from an argument vector. Nothing is reported.
void StartDaemonService(const char* name);

// Per-user values of a console program (window placement and the like) in
// ${XDG_CONFIG_HOME:-~/.config}/qorsystem/<program>.ini, folder mode 0700.
class IConsoleProfile {
 public:
  explicit IConsoleProfile(const std::string& program);
  ~IConsoleProfile();
  long GetInt(const char* section, const char* key, long def) const;
  std::string GetText(const char* section, const char* key, const char* def) const;
  bool SetInt(const char* section, const char* key, long value);
  bool SetText(const char* section, const char* key, const std::string& value);
  bool Save();
  static std::string FolderPath();

 private:
  IQVIniCtrl* ini_;
};
