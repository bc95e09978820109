// A packed record on the heap with every byte zero, as a console test starts one.
#pragma once
#include <cstring>
#include <memory>

template <class R>
std::unique_ptr<R> Zeroed() {
  auto r = std::make_unique<R>();
  std::memset(r.get(), 0, sizeof *r);
  return r;
}
