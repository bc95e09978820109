// The sections and keys of one IQVIniCtrl in file order, with an index by
// case-folded name beside each level, so that finding a key among thousands
// (the account lists) does not scan its section. Internal to qvinfoctrl.
//
// Names compare without regard to ASCII case, as EqualsNoCase does. A section
// name is held once; a key name may stand more than once in a section (a file
// can hold it so): the index then points at the first and counts them all, and
// removing the first looks for the next one along the section. A section gets
// its key index at its first lookup once it holds kIndexFrom keys; smaller
// ones are scanned, which costs less than building an index for them.
#pragma once
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ini_document.h"

namespace qvi {

// The index form of a name: ASCII upper case folded to lower, every other byte as it is.
std::string FoldName(std::string_view name);

struct IndexedSection {
  using KeyList = std::list<IniKey>;

  IndexedSection() = default;
  // The index points into this section's own list.
  IndexedSection(const IndexedSection&) = delete;
  IndexedSection& operator=(const IndexedSection&) = delete;

  struct Entry {
    KeyList::iterator first;  // the first key of the name in file order
    size_t count;             // keys of the name in the section
  };

  static constexpr size_t kIndexFrom = 16;

  std::string name;
  KeyList keys;
  bool indexed = false;  // byName is built and kept
  std::unordered_map<std::string, Entry> byName;

  IniKey* Find(std::string_view key);
  void Append(std::string name, std::string value);
  // Removes the first key of the name; false when there is none.
  bool RemoveFirst(std::string_view key);
  // Removes every key for which drop(key) holds; true when any went.
  template <class Pred>
  bool RemoveIf(Pred&& drop);

 private:
  // The first key of the name, or keys.end().
  KeyList::iterator Locate(std::string_view key);
  void BuildIndex();
  // Erases the key at from the list and the index.
  KeyList::iterator Erase(KeyList::iterator at);
};

}  // namespace qvi

struct IQVIniCtrl::Store {
  using SectionList = std::list<qvi::IndexedSection>;

  SectionList sections;
  std::unordered_map<std::string, SectionList::iterator> byName;

  // Replaces the content with parsed sections (file order kept).
  void Assign(std::vector<qvi::IniSection>&& parsed);
  void Clear();
  qvi::IndexedSection* FindSection(std::string_view name);
  qvi::IndexedSection& AddSection(std::string name);
  void EraseSection(qvi::IndexedSection* section);
  qvi::IniKey* FindKey(std::string_view section, std::string_view key);
  std::string Write() const;
};

template <class Pred>
bool qvi::IndexedSection::RemoveIf(Pred&& drop) {
  bool any = false;
  for (auto k = keys.begin(); k != keys.end();) {
    if (!drop(*k)) {
      ++k;
      continue;
    }
    k = Erase(k);
    any = true;
  }
  return any;
}
