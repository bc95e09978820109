#include "qvdbclt/peer_replies.h"

#include <algorithm>
#include <cstring>

#include "qvmemory/fields.h"

namespace {

template <size_t N>
void Terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

}  // namespace

bool QVDBParseTableNames(const char* reply, size_t length, uint8_t* flag, std::vector<std::string>* names) {
  names->clear();
  qvm::BodyReader r(reply, length);
  if (!r.Read(flag)) return false;
  while (names->size() < kQVDBListTables) {
    const char* name = r.Take(64);
    if (!name || !name[0]) break;
    names->emplace_back(name, ::strnlen(name, 63));
  }
  return true;
}

bool QVDBParseStructReply(const char* reply, size_t length, DBStructReply* out) {
  qvm::BodyReader r(reply, length);
  if (!r.Read(&out->result)) return false;
  if (out->result != 0) return true;
  if (!r.Read(&out->check) || !r.ReadBytes(out->condition, 200) || !r.Read(&out->deleteNullStamps)) return false;
  out->condition[200] = 0;
  tagTableCheck& c = out->check;
  if (c.columnCount > kQVDBMaxColumns || c.indexCount > kQVDBMaxIndexes) return false;
  Terminate(c.stampColumn);
  Terminate(c.forcedIndex);
  for (tagTableStru& col : c.columns) Terminate(col.name);
  for (tagTableIndex& index : c.indexes) {
    Terminate(index.name);
    for (auto& column : index.columns) column[63] = 0;
  }
  return true;
}

namespace {

bool ReadStampEntries(qvm::BodyReader& r, uint32_t n, bool delta, std::vector<DBStampCount>* out) {
  if (r.Remaining() / 12 < n) return false;
  out->clear();
  out->reserve(n);
  int64_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    DBStampCount e{};
    r.Read(&e.stamp);
    r.Read(&e.further);
    if (delta && i > 0) e.stamp = static_cast<int64_t>(static_cast<uint64_t>(previous) + static_cast<uint64_t>(e.stamp) + 1);
    previous = e.stamp;
    out->push_back(e);
  }
  return true;
}

}  // namespace

bool QVDBParseStampList(const char* reply, size_t length, uint32_t* result, std::vector<DBStampCount>* out) {
  out->clear();
  qvm::BodyReader r(reply, length);
  uint32_t n = 0;
  if (!r.Read(result)) return false;
  if (*result != 0) return true;
  if (!r.Read(&n)) return false;
  return ReadStampEntries(r, n, true, out);
}

bool QVDBParseLocalStampList(const char* data, size_t length, std::vector<DBStampCount>* out) {
  out->clear();
  qvm::BodyReader r(data, length);
  uint32_t n = 0;
  if (!r.Skip(4) || !r.Read(&n)) return false;
  return ReadStampEntries(r, n, false, out);
}

bool QVDBParseStampRanges(const char* reply, size_t length, uint32_t* result, std::vector<DBStampRange>* out) {
  out->clear();
  qvm::BodyReader r(reply, length);
  uint32_t n = 0;
  if (!r.Read(result)) return false;
  if (*result != 0) return true;
  int64_t firsts[kQVDBRangeBlocks], lasts[kQVDBRangeBlocks];
  if (!r.Read(&n) || n > kQVDBRangeBlocks || !r.Read(&firsts) || !r.Read(&lasts)) return false;
  for (uint32_t i = 0; i < n; ++i) out->push_back({firsts[i], lasts[i]});
  return true;
}

bool QVDBParseRecordHead(const char* reply, size_t length, uint32_t* result, uint32_t* streamLength) {
  qvm::BodyReader r(reply, length);
  *streamLength = 0;
  if (!r.Read(result)) return false;
  if (*result != 0) return true;
  if (!r.Read(streamLength) || length <= kQVDBRecordHead) return false;
  return *streamLength < length - kQVDBRecordHead;
}

bool QVDBParseCachePiece(const char* reply, size_t length, DBCachePiece* out) {
  qvm::BodyReader r(reply, length);
  if (!r.Read(&out->result)) return false;
  if (out->result != 0) return true;
  if (!r.Read(&out->length) || !r.Read(&out->last) || out->length > kQVDBPieceSize) return false;
  out->data = r.Take(out->length);
  return out->data != nullptr;
}

bool QVDBParseInsertReply(const char* reply, size_t length, uint64_t sent, DBInsertAnswer* out) {
  *out = DBInsertAnswer{};
  qvm::BodyReader r(reply, length);
  tagDBRowsReply head{};
  if (!r.Read(&head)) return false;
  out->result = head.result;
  out->stored = head.rows;
  tagDBRowsRefusedReply counts{};
  const bool listForm = [&] {
    qvm::BodyReader l(reply, length);
    if (!l.Read(&counts) || counts.listed > kQVDBRefusalList || counts.listed > counts.refused) return false;
    if (static_cast<uint64_t>(counts.stored) + counts.refused > sent) return false;
    if (l.Remaining() / 4 < counts.listed || l.Remaining() - 4 * size_t{counts.listed} > kQVDBFailureText) return false;
    std::vector<uint32_t> positions(counts.listed);
    for (uint32_t& p : positions)
      if (!l.Read(&p) || p >= sent) return false;
    out->positions = std::move(positions);
    out->words = QVDBPeerFailureText(reply, length, l.Offset());
    return true;
  }();
  if (listForm) {
    out->listed = true;
    out->refused = counts.refused;
    return true;
  }
  out->positions.clear();
  out->words = QVDBPeerFailureText(reply, length, sizeof head);
  return true;
}

std::string QVDBPeerFailureText(const char* reply, size_t length, size_t fixed) {
  if (!reply || length <= fixed) return {};
  const char* text = reply + fixed;
  return std::string(text, strnlen(text, std::min(length - fixed, kQVDBFailureText - 1)));
}
