// IQVIniCtrl: one configuration file held in memory as sections of keys, edited
// in memory and written back whole when it has changed. Record fields are typed
// values: fields joined by '|' in one key, read by a type string (GetInfo, see
// typed_fields.h) and written printf-style (SetInfo). Lists of records are kept
// as numbered keys ("ipaccess0", "ipaccess1", ...; KEY builds the names and
// RemoveOther drops the stale tail of a shorter list).
//
// File format: lines end in CR LF; "[name]" opens a section; "key=value" lines
// belong to the last opened section. A CR LF inside a value is written as
// "&r&n". Names hold at most 31 characters, values at most 255; names are
// compared without regard to case, the first match counts.
//
// A save writes a temporary file, syncs it and renames it over the old one, so
// the file always holds either the old or the new content; a failed save keeps
// the old file and the store dirty. A created file is mode 0600 (stores hold
// passwords). Not thread-safe: one thread uses an object at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvinfoctrl/typed_fields.h"
#include "qvplus/trans_stats.h"
#include "qvrecords/access_rules.h"
#include "qvrecords/conn_info.h"
#include "qvrecords/file_rules.h"
#include "qvrecords/schedule_rules.h"

#define QVI_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

class IQVIniCtrl {
 public:
  // Formats the file's path printf-style and loads the file when it exists; a
  // missing file gives an empty store that is written on the first save.
  explicit IQVIniCtrl(const char* pathFormat, ...) QVI_PRINTF(2, 3);
  virtual ~IQVIniCtrl();
  IQVIniCtrl(const IQVIniCtrl&) = delete;
  IQVIniCtrl& operator=(const IQVIniCtrl&) = delete;

  // Saves, then forgets every section.
  void Release();
  // Writes the file when it has changed. 1 when the file holds the store
  // afterwards, 0 when the write failed (logged; the store stays dirty).
  int Save();
  bool IsDirty() const { return dirty_; }
  const std::string& Path() const { return path_; }

  // Formats a key name into the key buffer (cut to 31 characters) and returns it.
  char* KEY(const char* format, ...) QVI_PRINTF(2, 3);

  // The stored value, or null.
  const char* GetKey(const char* section, const char* key) const;
  // Zero-fills size bytes of out and copies at most size - 1 characters of the
  // value, or of def when the key is missing. Returns out.
  char* GetString(const char* section, const char* key, const char* def, char* out, size_t size) const;
  // The value as hexadecimal after "0x", octal after 'o', else decimal; def when missing.
  long GetInt(const char* section, const char* key, long def) const;

  // Reads the value (def when the key is missing) field by field into dests by
  // the type letters. 0 when the value is empty or has fewer fields than letters
  // (the fields present are stored), or when a destination does not fit its
  // letter (nothing is stored); else 1. Extra fields are ignored.
  template <class... Dests>
  int GetInfo(const char* section, const char* key, const char* def, const char* types, Dests&&... dests) const {
    qvi::FieldDest list[sizeof...(Dests) + 1] = {qvi::Dest(std::forward<Dests>(dests))...};
    return GetInfoList(section, key, def, types, list, sizeof...(Dests));
  }
  int GetInfoList(const char* section, const char* key, const char* def, const char* types,
                  const qvi::FieldDest* dests, size_t count) const;

  // Formats the value printf-style and stores it cut to 255 characters (never
  // half a double-byte character, never half a CR LF): an existing key gets the
  // new value (dirty only when it differs), a missing key or section is
  // appended. 0, changing nothing, when the value cannot be stored
  // (QVICanStoreText, storable.h), or a name is empty, longer than 31
  // characters or holds a line break (or '=' in a key).
  int SetInfo(const char* section, const char* key, const char* format, ...) QVI_PRINTF(4, 5);
  // The same with the value as it is.
  int SetString(const char* section, const char* key, const char* value);

  // Removes the first matching key (and its section when that is left empty).
  // 1 when a key was removed.
  int Remove(const char* section, const char* key);
  // Removes every key of the section whose first prefixLength characters equal
  // prefix (without regard to case) and whose rest, read as a decimal number,
  // lies in from..to; a section left empty is removed.
  void RemoveOther(const char* section, const char* prefix, long prefixLength, long from, long to);

  // The section names in file order, and the key names of one section.
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(const char* section) const;

  // Stored passwords (ini_records.cpp): "flag|text", flag 1 the password in
  // clear, flag 0 enciphered (password_cipher.h). SetPasswd: 0, changing
  // nothing, when the password holds a line break. GetPasswd: without '|' the
  // password is empty and the flag 0. Returns out.
  int SetPasswd(const char* section, const char* key, const char* password, unsigned flag);
  char* GetPasswd(const char* section, const char* key, char (&out)[64], unsigned char* flag) const;

  // The shared records in ini form (ini_records.cpp). Loaders fill records that
  // the caller zeroed and return how many records they loaded (1 or 0 for a
  // single record); a list ends at its first missing or short key, or at
  // count. Savers write a list up to its first empty record and remove the
  // keys of the list's prefix from the count written to 9999. A saver returns
  // 1, or 0 without changing the store when its QVICanStore... check
  // (storable.h) refuses the record: a text field that goes into a
  // '|'-separated value holds '|' or a line break (it would shift every later
  // field on the next load), or an IP rule's address does not read back.
  int LoadConnInfo(const char* section, tagNetConnInfo* info);
  int SaveConnInfo(const char* section, const tagNetConnInfo* info);
  int LoadDBInfo(const char* section, tagDBConnInfo* info);
  int SaveDBInfo(const char* section, const tagDBConnInfo* info);
  unsigned long LoadIPAccess(const char* section, tagIPAccess* rules, unsigned long count);
  int SaveIPAccess(const char* section, const tagIPAccess* rules, unsigned long count);
  unsigned long LoadNetcard(const char* section, tagNetcardAccess* rules, unsigned long count);
  int SaveNetcard(const char* section, const tagNetcardAccess* rules, unsigned long count);
  unsigned long LoadPeriod(const char* section, tagDataPeriod* rules, unsigned long count);
  int SavePeriod(const char* section, const tagDataPeriod* rules, unsigned long count);
  unsigned long LoadSpeed(const char* section, tagNetSpeed* rules, unsigned long count);
  int SaveSpeed(const char* section, const tagNetSpeed* rules, unsigned long count);
  unsigned long LoadFilemask(const char* section, tagFileMask* masks, unsigned long count);
  int SaveFilemask(const char* section, const tagFileMask* masks, unsigned long count);
  unsigned long LoadAutoDel(const char* section, tagAutoDelInfo* rules, unsigned long count);
  int SaveAutoDel(const char* section, const tagAutoDelInfo* rules, unsigned long count);
  unsigned long LoadMapedPath(const char* section, tagMapedPath* folders, unsigned long count);
  int SaveMapedPath(const char* section, const tagMapedPath* folders, unsigned long count);

  // The 30 daily statistics records of an account (trans_info.cpp): keys
  // "dayinfo0" to "dayinfo29", "date|logons|seconds" and then each 64-bit
  // figure as its high and low 32-bit halves in decimal (download bytes,
  // upload bytes, download count, upload count). Loading fills days (zeroed by
  // the caller) up to the first missing key or date below 20000000 and returns
  // how many it loaded; saving writes the records up to the first such date and
  // removes the "dayinfo" keys above.
  int LoadTransInfo(const char* section, tagTransDayInfo* days);
  int SaveTransInfo(const char* section, const tagTransDayInfo* days);

  struct Store;  // the sections and keys

 private:
  std::string path_;
  Store* store_;
  bool dirty_ = false;
  char key_[32] = {};
};

// Cursor over a '|'-separated text (not thread-safe).
class nqv_field {
 public:
  explicit nqv_field(const char* text) : text_(text ? text : ""), pos_(text_) {}

  // The next field (at most 63 characters) in the field buffer, moving past its
  // '|'; an empty field between two '|' is the empty text. Null at the end and
  // for an empty rest after the last '|'. restart != 0 starts from the beginning.
  char* GetNextField(int restart);
  // 1 when a field equals name without regard to case.
  int IsExist(const char* name);
  // 1 when the whole text contains text (with regard to case).
  int IsExist2(const char* text) const;

 private:
  const char* text_;
  const char* pos_;
  char field_[64] = {};
};

// The display text of a connection: empty without a server; "MSSQL:[server].[db]",
// "MYSQL:[server].[db]", "ORACLE:[server]" or "[server].[db]". Returns out.
char* QVIDBScript(char* out, size_t outSize, const tagDBConnInfo* info);

// Deletes the file whose path is formatted printf-style; 1 on success.
int QVIRemoveConfig(const char* pathFormat, ...) QVI_PRINTF(1, 2);

// Lists the "*.ini" files of the folder named by the buffer and overwrites the
// buffer with up to 64 names of 64 bytes each (the file name without ".ini");
// names of four characters or fewer, folders, and names too long for a slot are
// skipped; unused slots are zero. Returns how many names were listed.
int QVIGetUserList(char (&folderAndResult)[4096]);
