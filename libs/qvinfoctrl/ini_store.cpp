/*
 * Keeps one IQVIniCtrl's sections and keys in std::list order, with hash indexes by folded name.
 * Store::Assign rebuilds everything through AddSection and IndexedSection::Append. Lookups go
 * Store::FindKey, then FindSection, then IndexedSection::Find and Locate, which builds a section's
 * key index lazily. Removals go through Erase, which keeps the first-key iterator and count of
 * each name in step with the list. Write emits sections and keys in list order, so parsed file
 * order survives a save.
 */
#include "ini_store.h"

#include <iterator>

namespace qvi {

// Only the bytes 'A' through 'Z' change, so "Port" and "PORT" both fold to "port" and any byte of
// 0x80 or above is kept as it is.
std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

IndexedSection::KeyList::iterator IndexedSection::Locate(std::string_view key) {
  // The index is built on the first lookup that sees at least kIndexFrom keys. From then on Append
  // and Erase keep it current, and nothing shown turns it off again, even if the section later
  // shrinks.
  if (!indexed && keys.size() >= kIndexFrom) BuildIndex();
  if (indexed) {
    auto it = byName.find(FoldName(key));
    return it == byName.end() ? keys.end() : it->second.first;
  }
  // The unindexed scan returns the first match in file order, the same key the index would give
  // through Entry::first.
  for (auto k = keys.begin(); k != keys.end(); ++k)
    if (EqualsNoCase(k->name, key)) return k;
  return keys.end();
}

void IndexedSection::BuildIndex() {
  byName.clear();
  byName.reserve(keys.size());
  for (auto k = keys.begin(); k != keys.end(); ++k)
    ++byName.try_emplace(FoldName(k->name), Entry{k, 0}).first->second.count;
  indexed = true;
}

IniKey* IndexedSection::Find(std::string_view key) {
  KeyList::iterator at = Locate(key);
  return at == keys.end() ? nullptr : &*at;
}

void IndexedSection::Append(std::string keyName, std::string value) {
  keys.push_back(IniKey{std::move(keyName), std::move(value)});
  if (!indexed) return;
  // std::list::push_back invalidates no iterator, so the iterators already stored in byName remain
  // usable.
  KeyList::iterator at = std::prev(keys.end());
  ++byName.try_emplace(FoldName(at->name), Entry{at, 0}).first->second.count;
}

bool IndexedSection::RemoveFirst(std::string_view key) {
  KeyList::iterator at = Locate(key);
  if (at == keys.end()) return false;
  Erase(at);
  return true;
}

IndexedSection::KeyList::iterator IndexedSection::Erase(KeyList::iterator at) {
  // Without an index, only the list needs updating.
  if (!indexed) return keys.erase(at);
  std::string folded = FoldName(at->name);
  auto it = byName.find(folded);
  if (it != byName.end()) {
    if (--it->second.count == 0) {
      byName.erase(it);
    } else if (it->second.first == at) {
      // Rare: the file held the name twice; the next one takes the index.
      auto next = std::next(at);
      while (next != keys.end() && FoldName(next->name) != folded) ++next;
      it->second.first = next;
    }
  }
  // std::list::erase invalidates only the erased iterator, so every other index entry stays valid.
  return keys.erase(at);
}

}  // namespace qvi

void IQVIniCtrl::Store::Assign(std::vector<qvi::IniSection>&& parsed) {
  // The old content is dropped first, so Assign replaces rather than merges.
  Clear();
  for (qvi::IniSection& s : parsed) {
    qvi::IndexedSection& section = AddSection(std::move(s.name));
    for (qvi::IniKey& k : s.keys) section.Append(std::move(k.name), std::move(k.value));
  }
}

void IQVIniCtrl::Store::Clear() {
  byName.clear();
  sections.clear();
}

qvi::IndexedSection* IQVIniCtrl::Store::FindSection(std::string_view name) {
  auto it = byName.find(qvi::FoldName(name));
  return it == byName.end() ? nullptr : &*it->second;
}

qvi::IndexedSection& IQVIniCtrl::Store::AddSection(std::string name) {
  std::string folded = qvi::FoldName(name);
  // The section is appended to the list before it is indexed, so the iterator kept in byName
  // refers to its final place.
  SectionList::iterator at = sections.emplace(sections.end());
  at->name = std::move(name);
  byName.emplace(std::move(folded), at);
  return *at;
}

void IQVIniCtrl::Store::EraseSection(qvi::IndexedSection* section) {
  auto it = byName.find(qvi::FoldName(section->name));
  // The section is erased only when the index maps its name to this very object, so a pointer that
  // did not come from this store leaves everything untouched.
  if (it == byName.end() || &*it->second != section) return;
  sections.erase(it->second);
  byName.erase(it);
}

qvi::IniKey* IQVIniCtrl::Store::FindKey(std::string_view section, std::string_view key) {
  qvi::IndexedSection* s = FindSection(section);
  return s ? s->Find(key) : nullptr;
}

std::string IQVIniCtrl::Store::Write() const {
  std::string out;
  for (const qvi::IndexedSection& s : sections) {
    qvi::WriteSectionLine(s.name, &out);
    for (const qvi::IniKey& k : s.keys) qvi::WriteKeyLine(k, &out);
  }
  return out;
}
