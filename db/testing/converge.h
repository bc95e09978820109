// Brings one table of a database in line with the same table of another, the
// way the transfer client does, with the table-control calls alone: range
// fingerprints first, then stamp lists where a range differs, then deletion of
// the differing stamps locally and a fetch of them from the source as a
// record-set stream, written by the upsert. Used by the tests and benchmarks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "qvdbctrl/db_ctrl.h"
#include "qvmemory/alloc.h"
#include "qvmemory/fields.h"

struct ConvergeStats {
  unsigned long chunks = 0, differing = 0, ranges = 0;
  long deleted = 0, fetched = 0, failed = 0;
  bool ok = true;
  std::string error;
};

class Converger {
 public:
  Converger(IQVDBCtrl& source, IQVDBCtrl& local, std::string table, std::string stamp, unsigned long stampType,
            std::string keys, unsigned long blockRows)
      : src_(source), dst_(local), table_(std::move(table)), stamp_(std::move(stamp)), type_(stampType),
        keys_(std::move(keys)), block_(blockRows) {}

  ConvergeStats Run() {
    ConvergeStats st;
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t from = 0;
    for (;;) {
      unsigned long count = 0;
      int64_t firsts[256], lasts[256];
      if (src_.GetTMStampRange(table_.c_str(), stamp_.c_str(), type_, from, kMax, block_, count, firsts, lasts) != 0)
        return Fail(st, "GetTMStampRange");
      // Chunks are contiguous, so rows of the local side between the source's blocks are seen too.
      for (unsigned long i = 0; i < count; ++i) {
        if (!Chunk(st, from, lasts[i])) return st;
        from = lasts[i] + 1;
      }
      if (count < 256) break;
    }
    Chunk(st, from, kMax);
    dst_.DeleteNullStamp(table_.c_str(), stamp_.c_str());
    return st;
  }

 private:
  struct Print {
    unsigned long rows = 0;
    int64_t to = 0, sum = 0, squares = 0;
    bool operator==(const Print& o) const {
      return rows == o.rows && to == o.to && sum == o.sum && squares == o.squares;
    }
  };

  bool Fingerprint(IQVDBCtrl& side, int64_t from, int64_t to, Print* p) {
    p->rows = 0;
    p->to = to;
    return side.GetRecordInfo(table_.c_str(), stamp_.c_str(), type_, p->rows, from, p->to, p->sum, p->squares, "") == 0;
  }

  bool Stamps(IQVDBCtrl& side, int64_t from, int64_t to, std::map<int64_t, long>* out) {
    long count = 0;
    int64_t* stamps = nullptr;
    if (side.GetTMStamp(table_.c_str(), stamp_.c_str(), type_, from, to, count, stamps) != 0) return false;
    for (long i = 0; i < count; ++i) ++(*out)[stamps[i]];
    if (stamps) {
      char* block = reinterpret_cast<char*>(stamps);
      QVMFree(block);
    }
    return true;
  }

  bool Chunk(ConvergeStats& st, int64_t from, int64_t to) {
    ++st.chunks;
    Print a, b;
    if (!Fingerprint(src_, from, to, &a) || !Fingerprint(dst_, from, to, &b)) {
      Fail(st, "GetRecordInfo");
      return false;
    }
    if (a == b) return true;
    ++st.differing;
    std::map<int64_t, long> s, d;
    if (!Stamps(src_, from, to, &s) || !Stamps(dst_, from, to, &d)) {
      Fail(st, "GetTMStamp");
      return false;
    }
    // Runs of stamps whose counts differ, with no agreeing stamp inside a run.
    std::vector<int64_t> all;
    for (auto& [k, n] : s) all.push_back(k);
    for (auto& [k, n] : d) all.push_back(k);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    size_t i = 0;
    while (i < all.size()) {
      auto differs = [&](int64_t k) {
        auto x = s.find(k), y = d.find(k);
        return (x == s.end() ? 0 : x->second) != (y == d.end() ? 0 : y->second);
      };
      if (!differs(all[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j + 1 < all.size() && differs(all[j + 1])) ++j;
      if (!Repair(st, all[i], all[j])) return false;
      i = j + 1;
    }
    return true;
  }

  bool Repair(ConvergeStats& st, int64_t lo, int64_t hi) {
    ++st.ranges;
    st.deleted += dst_.DeleteByStamp(table_.c_str(), stamp_.c_str(), type_, lo, hi, 0, "");
    IQVDBRecords rows;
    if (src_.ReadRecordSet(table_.c_str(), stamp_.c_str(), type_, lo, hi, rows, "") != 0) {
      Fail(st, "ReadRecordSet");
      return false;
    }
    if (rows.RecordCount() == 0) return true;
    // Across the wire as a stream, as between two daemons.
    std::string stream(rows.TotalSize(), '\0');
    rows.WriteToStream(stream.data());
    IQVDBRecords arrived;
    if (!arrived.LoadFromStream(stream.data(), static_cast<long>(stream.size()))) {
      Fail(st, "LoadFromStream");
      return false;
    }
    arrived.SetKeyInfo(keys_.c_str());
    long written = 0;
    int64_t w1 = 0, w2 = 0, failed = 0;
    if (dst_.InsertRecordSet(table_.c_str(), arrived, &written, &w1, &w2, &failed, type_, "", nullptr, "", 0) != 0) {
      Fail(st, std::string("InsertRecordSet: ") + dst_.GetError());
      return false;
    }
    st.fetched += written;
    st.failed += static_cast<long>(failed);
    return true;
  }

  ConvergeStats& Fail(ConvergeStats& st, const std::string& what) {
    st.ok = false;
    st.error = what;
    return st;
  }

  IQVDBCtrl& src_;
  IQVDBCtrl& dst_;
  std::string table_, stamp_;
  unsigned long type_;
  std::string keys_;
  unsigned long block_;
};
