// CLangTable: the texts of one language file (language/<name>.lng in the install
// folder, GBK, CR LF): sections of keys whose values the consoles show. Values
// are kept as GBK; widgets convert them at the text boundary (text_boundary.h).
// One process-wide instance (LangTable()); the user-interface thread uses it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

class CLangTable {
 public:
  // Loads language/<fileName> under folder (the install folder when empty).
  // False, leaving the table empty, when the file is missing, unreadable or
  // shorter than 10 bytes. The cached "table_string" texts are refilled only by
  // a successful load.
  bool Load(const std::string& fileName, const std::string& folder = {});
  // Parses a whole file's bytes (what Load does after reading).
  bool LoadText(std::string_view text);
  void Clear();

  // 1-based number of the section (without regard to case), 0 when absent.
  int FindSection(std::string_view name) const;
  // The value, or null when the section has no such key; a present key with an
  // empty value gives an empty text, not null.
  const std::string* Find(std::string_view section, std::string_view key) const;
  // The value, or the empty text when absent.
  const std::string& Lookup(std::string_view section, std::string_view key) const;
  // The "error_msg" text of a result code: empty for 0, "unknow" for codes
  // without a key of their own.
  const std::string& GetErrorText(int code) const;

  size_t SectionCount() const { return sections_.size(); }
  size_t EntryCount() const { return entries_.size(); }
  const std::vector<std::string>& Sections() const { return sections_; }
  // Keys of a section in file order.
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Entry {
    int section;  // 0 = before the first section
    std::string key;
    std::string value;
  };
  std::vector<Entry> entries_;
  std::vector<std::string> sections_;
};

// The "error_msg" key of a result code, null for codes without one.
const char* LangErrorKey(int code);

// The texts cached from section "table_string" at the last successful load.
struct LangCachedTexts {
  std::string ok = "OK", cancel = "Cancel", help = "Help ...";
  std::string prompt, error, deleteText, setting, count, helpName, overMax, font;
  std::string week[9];      // week1 .. week9
  std::string typeCtrl[3];  // typectrl1 .. typectrl3
};
const LangCachedTexts& LangCached();

// The process-wide table and its cache.
CLangTable& LangTable();

// The default language file by locale: qorrschs.lng for zh_CN and zh_SG,
// qorrscht.lng for zh_TW, zh_HK and zh_MO, else qorrseng.lng.
std::string DefaultLanguageFile(std::string_view locale);
