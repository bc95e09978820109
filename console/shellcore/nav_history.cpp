/*
 * Keeps a back/next list in which position_ counts the entries up to and including the current
 * page, entries_[position_-1]. Back and Next move the position and set moving_, so the page they
 * select is not recorded again before EndMove.
 */
#include "shellcore/nav_history.h"

void NavHistory::Record(const NavEntry& entry) {
  if (moving_) return;
  if (position_ > 0 && entries_[position_ - 1] == entry) return;
  // At kShiftAt the list stops growing: the forward entries go, the oldest entry drops, and
  // position_ stays where it is.
  if (position_ >= kShiftAt) {
    // The oldest entry drops out; the new page is the one before the position.
    entries_.erase(entries_.begin());
    entries_.resize(position_ - 1);
    entries_.push_back(entry);
    return;
  }
  // Showing the page that Next would give keeps the forward entries.
  bool same = position_ < static_cast<int>(entries_.size()) && entries_[position_] == entry;
  if (!same) {
    entries_.resize(position_);
    entries_.push_back(entry);
  }
  ++position_;
}

std::optional<NavEntry> NavHistory::Back() {
  if (!CanBack()) return std::nullopt;
  --position_;
  moving_ = true;
  return entries_[position_ - 1];
}

std::optional<NavEntry> NavHistory::Next() {
  if (!CanNext()) return std::nullopt;
  ++position_;
  moving_ = true;
  return entries_[position_ - 1];
}

void NavHistory::Prune(const std::function<bool(uint64_t)>& alive) {
  std::vector<NavEntry> kept;
  int position = 0;
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
    if (!alive(entries_[i].node)) continue;
    // Dropping an entry can bring two equal neighbours together: keep one.
    if (!kept.empty() && kept.back() == entries_[i]) {
      if (i < position_) position = static_cast<int>(kept.size());
      continue;
    }
    kept.push_back(entries_[i]);
    // The new position counts the kept entries that came from before the old position.
    if (i < position_) position = static_cast<int>(kept.size());
  }
  entries_ = std::move(kept);
  position_ = position;
}
