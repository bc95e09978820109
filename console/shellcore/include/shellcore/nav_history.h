// Back / Next over the pages the operator visited: tree node ids (never tree
// items, which a lost link or a deletion removes) with page numbers.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct NavEntry {
  uint64_t node = 0;
  uint32_t page = 0;  // page index + 1; 0 for a child list
  bool operator==(const NavEntry& o) const { return node == o.node && page == o.page; }
};

class NavHistory {
 public:
  static constexpr int kCapacity = 256;
  static constexpr int kShiftAt = 250;

  // A page was shown; ignored while Back or Next selects its target.
  void Record(const NavEntry& entry);
  bool CanBack() const { return position_ > 1; }
  bool CanNext() const { return position_ < static_cast<int>(entries_.size()); }
  // The entry to select; the selection that follows records nothing.
  std::optional<NavEntry> Back();
  std::optional<NavEntry> Next();
  // Call when the selection of Back or Next is done.
  void EndMove() { moving_ = false; }
  // Entries whose node is gone are dropped, never followed.
  void Prune(const std::function<bool(uint64_t)>& alive);
  int Position() const { return position_; }
  const std::vector<NavEntry>& Entries() const { return entries_; }

 private:
  std::vector<NavEntry> entries_;  // entries at and after position_ are forward
  int position_ = 0;
  bool moving_ = false;
};
