// The record-set stream. Streams come from peers, so loading trusts nothing in
// them: a row is appended only after each of its values was found inside it.
#include <cstring>
#include <limits>

#include "qvdbplus/db_records.h"

namespace {

constexpr long kHeaderBytes = 12;
constexpr int64_t kDescriptorBytes = sizeof(tagFieldInfo);

template <class T>
T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <class T>
void Store(char* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// Whether a non-empty value of n bytes is a value of the record type.
bool FitsType(int16_t type, uint32_t n, const char* value) {
  switch (type) {
    case QVDB_BIGINT:
    case QVDB_DOUBLE: return n == 8;
    case QVDB_INT:
    case QVDB_FLOAT: return n == 4;
    case QVDB_SMALLINT: return n == 2;
    case QVDB_TINYINT: return n == 1;
    case QVDB_DATETIME: return n == sizeof(tagQVDBDateTime);
    // Texts carry their terminating NUL, which readers and the upsert rely on.
    case QVDB_TEXT: return value[n - 1] == '\0';
    case QVDB_WTEXT: return n % 2 == 0 && value[n - 1] == '\0' && value[n - 2] == '\0';
    case QVDB_BYTES: return true;
    case QVDB_VARIANT: return n >= 16;
    default: return false;  // QVDB_NULLTYPE holds only empty values
  }
}

}  // namespace

int IQVDBRecords::WriteToStream(char* buf) const {
  if (!buf) return 0;
  Store<uint32_t>(buf, totalSize_);
  Store<int32_t>(buf + 4, fieldCount_);
  Store<int32_t>(buf + 8, static_cast<int32_t>(rows_.size()));
  char* p = buf + kHeaderBytes;
  for (int i = 0; i < fieldCount_; ++i) {
    tagFieldInfo f = fields_[i];
    f.valueLength = 0;  // meaningless to the receiver
    f.valueRef = 0;
    if (f.type == QVDB_BYTES && KeepsEmptyBytes(i)) {
      f.valueLength = kQVDBEmptyBytesLength;
      f.valueRef = kQVDBEmptyBytesRef;
    }
    std::memcpy(p, &f, sizeof(f));
    p += sizeof(f);
  }
  for (const Row& r : rows_) {
    Store<uint32_t>(p, r.length);
    std::memcpy(p + 4, r.at + 1, r.length);
    p += 4 + r.length;
  }
  return 1;
}

int IQVDBRecords::LoadFromStream(const char* buf, long len) {
  Release();
  if (!buf || len < kHeaderBytes || len > std::numeric_limits<uint32_t>::max()) return 0;
  if (Load<uint32_t>(buf) != static_cast<uint64_t>(len)) return 0;
  int32_t fieldCount = Load<int32_t>(buf + 4);
  int32_t rowCount = Load<int32_t>(buf + 8);
  if (fieldCount <= 0 || fieldCount > kQVDBMaxStreamFields || rowCount < 0) return 0;
  int64_t offset = kHeaderBytes + kDescriptorBytes * fieldCount;
  if (len < offset) return 0;
  // Each row needs at least its length word and one length word and zero byte per field.
  if (static_cast<int64_t>(rowCount) * (4 + 5 * static_cast<int64_t>(fieldCount)) > len - offset) return 0;

  tagFieldInfo* fields = InitFields(fieldCount);
  if (!fields) return 0;
  std::memcpy(fields, buf + kHeaderBytes, static_cast<size_t>(kDescriptorBytes * fieldCount));
  for (int i = 0; i < fieldCount; ++i) {
    tagFieldInfo& f = fields[i];
    f.name[sizeof(f.name) - 1] = '\0';
    if (f.type == QVDB_BYTES && f.valueLength == kQVDBEmptyBytesLength && f.valueRef == kQVDBEmptyBytesRef)
      NoteEmptyBytes(i, false);
    f.valueLength = 0;
    f.valueRef = 0;
    // The receiver sizes its parameter buffers from this: it is measured, not believed.
    f.maxLength = 1;
    if (f.type < QVDB_NULLTYPE || f.type > QVDB_DATETIME) {
      Release();
      return 0;
    }
  }

  for (int32_t row = 0; row < rowCount; ++row) {
    if (len - offset < 4) {
      Release();
      return 0;
    }
    int32_t length = Load<int32_t>(buf + offset);
    offset += 4;
    if (length < 0 || length > len - offset) {
      Release();
      return 0;
    }
    const char* data = buf + offset;
    const char* end = data + length;
    const char* p = data;
    bool ok = true;
    for (int i = 0; i < fieldCount && ok; ++i) {
      if (end - p < 4) {
        ok = false;
        break;
      }
      uint32_t n = Load<uint32_t>(p);
      p += 4;
      // The value and its zero byte must lie inside the row.
      if (static_cast<uint64_t>(end - p) < static_cast<uint64_t>(n) + 1) {
        ok = false;
        break;
      }
      if (n > 0 && !FitsType(fields[i].type, n, p)) ok = false;
      if (p[n] != '\0') ok = false;
      if (ok && static_cast<int64_t>(n) > fields[i].maxLength) fields[i].maxLength = static_cast<int32_t>(n);
      p += n + 1;
    }
    if (!ok || p != end || !AppendRow(data, static_cast<uint32_t>(length))) {
      Release();
      return 0;
    }
    offset += length;
  }
  MoveFirst();
  return 1;
}
