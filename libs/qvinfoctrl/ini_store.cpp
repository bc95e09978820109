#include "ini_store.h"

namespace qvi {

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

IniKey* IndexedSection::Find(std::string_view key) {
  auto it = byName.find(FoldName(key));
  return it == byName.end() ? nullptr : &*it->second.front();
}

void IndexedSection::Append(std::string keyName, std::string value) {
  std::string folded = FoldName(keyName);
  keys.push_back(IniKey{std::move(keyName), std::move(value)});
  byName[std::move(folded)].push_back(std::prev(keys.end()));
}

bool IndexedSection::RemoveFirst(std::string_view key) {
  auto it = byName.find(FoldName(key));
  if (it == byName.end()) return false;
  KeyList::iterator first = it->second.front();
  it->second.erase(it->second.begin());
  if (it->second.empty()) byName.erase(it);
  keys.erase(first);
  return true;
}

void IndexedSection::Unindex(KeyList::iterator at) {
  auto it = byName.find(FoldName(at->name));
  if (it == byName.end()) return;
  std::erase(it->second, at);
  if (it->second.empty()) byName.erase(it);
}

}  // namespace qvi

void IQVIniCtrl::Store::Assign(std::vector<qvi::IniSection>&& parsed) {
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
  SectionList::iterator at = sections.emplace(sections.end());
  at->name = std::move(name);
  byName.emplace(std::move(folded), at);
  return *at;
}

void IQVIniCtrl::Store::EraseSection(qvi::IndexedSection* section) {
  auto it = byName.find(qvi::FoldName(section->name));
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
