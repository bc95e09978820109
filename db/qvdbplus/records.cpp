/*
 * Holds a fetched result set in memory and reads its values back by field and type. InitFields
 * sets up the field records and discards any earlier result. QVDBRowBuilder then encodes a row as,
 * for each field, a 4-byte length, the value's bytes and a zero byte, and Finish hands it to
 * AppendRow, which copies it behind a one-byte record flag into chunked storage. The Move methods
 * parse the current row into values_ and each field's valueLength, and every getter converts from
 * those.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <limits>
#include <string>
#include <utility>

#include "qvdbplus/db_records.h"
#include "qvdbplus/row_builder.h"
#include "qvmemory/alloc.h"
#include "qvmemory/command_string.h"
#include "qvmemory/fields.h"
#include "qvplus/unicode.h"

namespace {

// Rows live in chunks that grow from 16 KiB to 1 MiB (a larger row gets a chunk
// of its own size): a million small rows cost a few hundred allocations, and a
// one-row answer does not cost a megabyte.
constexpr uint32_t kFirstChunkBytes = 16u << 10;
constexpr uint32_t kChunkBytes = 1u << 20;

template <class T>
T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Truncates toward zero; values outside the target's range give its nearest end.
template <class Int>
Int Truncate(double d) {
  // NaN gives 0, and the range is checked in double before the cast. So Truncate<int64_t>(-3.7) is
  // -3, Truncate<uint32_t>(-3.7) is 0 because 0 is that type's minimum, and 1e20 gives the type's
  // maximum.
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (d >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(d);
}

// Leading blanks and a sign, then digits up to the first non-digit; the value
// wraps like the 64-bit integer it is read into.
template <class Char>
int64_t ReadDecimal(const Char* p, const Char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  // For example, "  -12x" reads -12, and text with no digits reads 0.
  uint64_t v = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
  return static_cast<int64_t>(negative ? 0 - v : v);
}

// UTF-16 bytes (unaligned, NUL-terminated or not) as GBK text without the terminator.
std::string WideToGbk(const char* bytes, size_t length) {
  // An odd last byte is dropped, and the copy into a u16string gives QVPUtf16ToGbk aligned 16-bit
  // units.
  std::u16string wide(length / 2, u'\0');
  std::memcpy(wide.data(), bytes, wide.size() * 2);
  while (!wide.empty() && wide.back() == 0) wide.pop_back();
  return QVPUtf16ToGbk(wide);
}

}  // namespace

// Each 16-bit key slot filled with 0xFF bytes reads as -1, the same empty state that SetKeyInfo
// and Release restore.
IQVDBRecords::IQVDBRecords() { std::memset(keys_, 0xFF, sizeof(keys_)); }

IQVDBRecords::~IQVDBRecords() { Release(); }

IQVDBRecords::IQVDBRecords(IQVDBRecords&& other) noexcept {
  std::memset(keys_, 0xFF, sizeof(keys_));
  MoveFrom(other);
}

IQVDBRecords& IQVDBRecords::operator=(IQVDBRecords&& other) noexcept {
  if (this != &other) {
    Release();
    MoveFrom(other);
  }
  return *this;
}

// Takes every buffer and counter and leaves other as Release would. The explicit clears are needed
// because a moved-from vector is only valid, not guaranteed empty.
void IQVDBRecords::MoveFrom(IQVDBRecords& other) noexcept {
  fields_ = std::exchange(other.fields_, nullptr);
  fieldCount_ = std::exchange(other.fieldCount_, 0);
  rows_ = std::move(other.rows_);
  chunks_ = std::move(other.chunks_);
  chunkUsed_ = std::exchange(other.chunkUsed_, 0);
  chunkSize_ = std::exchange(other.chunkSize_, 0);
  current_ = std::exchange(other.current_, 0);
  values_ = std::move(other.values_);
  emptyBytes_ = std::move(other.emptyBytes_);
  totalSize_ = std::exchange(other.totalSize_, 0);
  std::memcpy(keys_, other.keys_, sizeof(keys_));
  std::memset(other.keys_, 0xFF, sizeof(other.keys_));
  other.rows_.clear();
  other.chunks_.clear();
  other.values_.clear();
  other.emptyBytes_.clear();
}

void IQVDBRecords::Release() {
  if (fields_) {
    char* block = reinterpret_cast<char*>(fields_);
    QVMFree(block);
    fields_ = nullptr;
  }
  for (char*& chunk : chunks_) QVMFree(chunk);
  chunks_.clear();
  rows_.clear();
  rows_.shrink_to_fit();
  values_.clear();
  emptyBytes_.clear();
  chunkUsed_ = chunkSize_ = 0;
  fieldCount_ = 0;
  current_ = 0;
  totalSize_ = 0;
  std::memset(keys_, 0xFF, sizeof(keys_));
}

// Releases earlier fields and rows first, so calling it again starts a new result. A count below 1
// leaves the object empty and returns null. Only maxLength is set here, to 1. totalSize_ starts at
// 12 plus one field record per field.
tagFieldInfo* IQVDBRecords::InitFields(int count) {
  Release();
  if (count < 1) return nullptr;
  char* block = QVMAlloc(sizeof(tagFieldInfo) * static_cast<unsigned long>(count));
  if (!block) return nullptr;
  fields_ = reinterpret_cast<tagFieldInfo*>(block);
  fieldCount_ = count;
  for (int i = 0; i < count; ++i) fields_[i].maxLength = 1;
  values_.assign(static_cast<size_t>(count), nullptr);
  emptyBytes_.assign(static_cast<size_t>(count), 0);
  totalSize_ = 12 + static_cast<uint32_t>(sizeof(tagFieldInfo)) * static_cast<uint32_t>(count);
  return fields_;
}

// Bump allocation from the end of the newest chunk. When a request does not fit, a new chunk
// becomes the newest and the old one's tail stays unused. Chunks never move before Release, which
// is what lets rows_ keep raw pointers into them.
char* IQVDBRecords::Reserve(uint32_t bytes) {
  if (chunks_.empty() || chunkSize_ - chunkUsed_ < bytes) {
    // Chunks 0 to 5 take 16 KiB shifted by their index (16, 32, 64, 128, 256 and 512 KiB), and
    // later chunks take 1 MiB. A request larger than that gets exactly its own size.
    uint32_t size = chunks_.size() < 6 ? kFirstChunkBytes << chunks_.size() : kChunkBytes;
    if (size < bytes) size = bytes;
    char* chunk = QVMAlloc(size);
    if (!chunk) return nullptr;
    chunks_.push_back(chunk);
    chunkSize_ = size;
    chunkUsed_ = 0;
  }
  char* at = chunks_.back() + chunkUsed_;
  chunkUsed_ += bytes;
  return at;
}

// Returns 1 when the row is stored, and 0 without fields, on size overflow or when memory runs
// out. The row takes length + 1 bytes: a flag byte, zeroed here, then the data. totalSize_ grows
// by 4 + length only once rows_ has accepted the row.
int IQVDBRecords::AppendRow(const char* data, uint32_t length) {
  if (!fields_) return 0;
  uint64_t total = static_cast<uint64_t>(totalSize_) + 4 + length;
  // The first test keeps totalSize_ within 32 bits, and the second keeps length + 1 from wrapping
  // to 0 in Reserve.
  if (total > std::numeric_limits<uint32_t>::max() || length == std::numeric_limits<uint32_t>::max()) return 0;
  char* at = Reserve(length + 1);
  if (!at) return 0;
  at[0] = 0;
  if (length) std::memcpy(at + 1, data, length);
  try {
    rows_.push_back(Row{at, length});
  } catch (...) {
    return 0;
  }
  totalSize_ = static_cast<uint32_t>(total);
  return 1;
}

// The indices must be ascending and distinct, because matching advances through them in step with
// i. A repeated or out-of-order entry stops every later one from matching. Each dropped row
// subtracts its 4 + length from totalSize_, and its bytes stay in their chunk until Release.
void IQVDBRecords::DropRows(const std::vector<size_t>& rows) {
  if (rows.empty()) return;
  size_t kept = 0, next = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (next < rows.size() && rows[next] == i) {
      totalSize_ -= 4 + rows_[i].length;
      ++next;
      continue;
    }
    rows_[kept++] = rows_[i];
  }
  rows_.resize(kept);
  MoveFirst();
}

void IQVDBRecords::ReserveRows(size_t rows) {
  // A driver's count is a hint, not a promise: a wild one must not take the memory.
  constexpr size_t kMaxReservedRows = size_t{1} << 24;
  try {
    // A failed reservation is ignored, because push_back in AppendRow still grows the vector as
    // needed.
    rows_.reserve(std::min(rows, kMaxReservedRows));
  } catch (...) {
  }
}

// Has no bounds check, so callers pass an index below rows_.size(). A length word that is negative
// or runs past the row's end, or a row too short to hold one, gives the field length 0. For
// example, text "ab" is stored as the word 3, then a, b, 0 and the separator 0; its value pointer
// is at a and valueLength is 3.
void IQVDBRecords::SetCurrent(size_t row) {
  current_ = row;
  const Row& r = rows_[row];
  const char* p = r.at + 1;
  const char* end = p + r.length;
  for (int i = 0; i < fieldCount_; ++i) {
    int32_t length = 0;
    if (end - p >= 4) {
      length = Load<int32_t>(p);
      p += 4;
      if (length < 0 || length > end - p) length = 0;
    }
    fields_[i].valueLength = length;
    int16_t type = fields_[i].type;
    // A non-empty value counts only for types 1 to 11. An empty value counts only for a QVDB_BYTES
    // field where KeepsEmptyBytes(i) holds; any other empty value reads as null.
    bool present = length > 0 ? type >= 1 && type <= 11 : type == QVDB_BYTES && KeepsEmptyBytes(i);
    values_[static_cast<size_t>(i)] = present ? p : nullptr;
    p += length;
    if (p < end) ++p;  // the zero byte after each value
  }
}

int IQVDBRecords::MoveFirst() {
  if (rows_.empty()) return 0;
  SetCurrent(0);
  return 1;
}

int IQVDBRecords::MoveTo(size_t row) {
  if (row >= rows_.size()) return 0;
  SetCurrent(row);
  return 1;
}

int IQVDBRecords::MoveNext() {
  if (rows_.empty() || current_ + 1 >= rows_.size()) return 0;
  SetCurrent(current_ + 1);
  return 1;
}

const char* IQVDBRecords::Value(long field) const {
  if (field < 0 || field >= fieldCount_ || rows_.empty()) return nullptr;
  return values_[static_cast<size_t>(field)];
}

int32_t IQVDBRecords::ValueLength(long field) const {
  if (!Value(field)) return 0;
  return fields_[field].valueLength;
}

const char* IQVDBRecords::RowData() const { return rows_.empty() ? nullptr : rows_[current_].at + 1; }

uint32_t IQVDBRecords::RowLength() const { return rows_.empty() ? 0 : rows_[current_].length; }

// Compares case-insensitively within the fixed name array and also requires the name to fit in it,
// so a longer name sharing that prefix is not taken. The first equal name wins.
long IQVDBRecords::GetFieldID(const char* name) const {
  if (!name) return -1;
  for (int i = 0; i < fieldCount_; ++i)
    if (strncasecmp(fields_[i].name, name, sizeof(fields_[i].name)) == 0 &&
        std::strlen(name) < sizeof(fields_[i].name))
      return i;
  return -1;
}

// The buffer is zeroed first, so the result is always terminated and is empty for a null value. At
// most size - 1 bytes are copied: with size 4 and the value hello, buf holds hel.
char* IQVDBRecords::GetString(long field, char* buf, long size) const {
  if (!buf || size <= 0) return buf;
  std::memset(buf, 0, static_cast<size_t>(size));
  const char* v = Value(field);
  if (!v) return buf;
  size_t length = static_cast<size_t>(fields_[field].valueLength);
  size_t room = static_cast<size_t>(size) - 1;
  std::string narrow;
  switch (fields_[field].type) {
    case QVDB_WTEXT:
      narrow = WideToGbk(v, length);
      v = narrow.data();
      length = narrow.size();
      break;
    case QVDB_VARIANT: {
      // A VARIANT holding a BSTR carries its UTF-16 text after the 16-byte image.
      constexpr uint16_t kVtBstr = 8;
      if (length >= 16 && Load<uint16_t>(v) == kVtBstr) {
        narrow = WideToGbk(v + 16, length - 16);
        v = narrow.data();
        length = narrow.size();
      }
      break;
    }
    default:
      break;
  }
  size_t n = length < room ? length : room;
  std::memcpy(buf, v, n);
  return buf;
}

int64_t IQVDBRecords::GetBigint(long field) const {
  const char* v = Value(field);
  if (!v) return 0;
  size_t length = static_cast<size_t>(fields_[field].valueLength);
  switch (fields_[field].type) {
    case QVDB_INT:
      return length >= 4 ? Load<int32_t>(v) : 0;
    case QVDB_SMALLINT:
      return length >= 2 ? Load<int16_t>(v) : 0;
    case QVDB_TINYINT:
      return static_cast<int8_t>(v[0]);
    case QVDB_DOUBLE:
      return length >= 8 ? Truncate<int64_t>(Load<double>(v)) : 0;
    case QVDB_FLOAT:
      return length >= 4 ? Truncate<int64_t>(Load<float>(v)) : 0;
    case QVDB_TEXT:
      return ReadDecimal(v, v + length);
    case QVDB_WTEXT: {
      std::u16string wide(length / 2, u'\0');
      std::memcpy(wide.data(), v, wide.size() * 2);
      return ReadDecimal(wide.data(), wide.data() + wide.size());
    }
    default: {
      uint64_t raw = 0;
      std::memcpy(&raw, v, length < 8 ? length : 8);
      return static_cast<int64_t>(raw);
    }
  }
}

// Small integers are zero-extended, so a SMALLINT of -1 gives 65535. Negative floating values give
// 0. Text keeps the low 32 bits of GetBigint, so "-1" gives 4294967295. INT falls to the default
// branch, which copies up to four bytes.
uint32_t IQVDBRecords::GetULongint(long field) const {
  const char* v = Value(field);
  if (!v) return 0;
  size_t length = static_cast<size_t>(fields_[field].valueLength);
  switch (fields_[field].type) {
    case QVDB_SMALLINT:
      return length >= 2 ? Load<uint16_t>(v) : 0;
    case QVDB_TINYINT:
      return static_cast<unsigned char>(v[0]);
    case QVDB_DOUBLE:
      return length >= 8 ? Truncate<uint32_t>(Load<double>(v)) : 0;
    case QVDB_FLOAT:
      return length >= 4 ? Truncate<uint32_t>(Load<float>(v)) : 0;
    case QVDB_TEXT:
    case QVDB_WTEXT:
      return static_cast<uint32_t>(GetBigint(field));
    default: {
      uint32_t raw = 0;
      std::memcpy(&raw, v, length < 4 ? length : 4);
      return raw;
    }
  }
}

// Subtracts four bytes per row per field plus one field record per field, floored at 0. For
// example, two fields and one 30-byte row give 12 + 2 × sizeof(tagFieldInfo) + 34 minus 8 + 2 ×
// sizeof(tagFieldInfo), which is 38.
uint32_t IQVDBRecords::GetDataSize() const {
  int64_t size = static_cast<int64_t>(totalSize_) -
                 (4 * static_cast<int64_t>(rows_.size()) + static_cast<int64_t>(sizeof(tagFieldInfo))) * fieldCount_;
  return size < 0 ? 0 : static_cast<uint32_t>(size);
}

void IQVDBRecords::NoteEmptyBytes(long field, bool null) {
  // The bits accumulate across rows and are cleared only by InitFields or Release.
  if (field >= 0 && field < fieldCount_) emptyBytes_[static_cast<size_t>(field)] |= null ? kSawNull : kSawEmpty;
}

void IQVDBRecords::SetRecordFlag(unsigned char flag) {
  if (!rows_.empty()) rows_[current_].at[0] = static_cast<char>(flag);
}

unsigned char IQVDBRecords::GetRecordFlag() const {
  return rows_.empty() ? 0 : static_cast<unsigned char>(rows_[current_].at[0]);
}

// Each field's name is wrapped in bars, passed through QMVMakeUpper and searched for in keys, as
// in |ID|CODE|. Slots fill in field order, not in the order keys lists them, and stop at
// kQVDBMaxKeys.
void IQVDBRecords::SetKeyInfo(const char* keys) {
  std::memset(keys_, 0xFF, sizeof(keys_));
  if (!keys) return;
  int n = 0;
  for (int i = 0; i < fieldCount_ && n < kQVDBMaxKeys; ++i) {
    std::string probe = "|" + qvm::GetField(fields_[i].name) + "|";
    QMVMakeUpper(probe.data());
    if (std::strstr(keys, probe.c_str())) keys_[n++] = static_cast<int16_t>(i);
  }
}

// ---- QVDBRowBuilder

void QVDBRowBuilder::Add(const void* data, uint32_t length) {
  // Null data stores an empty value. For a QVDB_BYTES field the empty value is noted as null or as
  // zero bytes. A field index past FieldCount is still written but tracks no maxLength.
  if (!data) length = 0;
  if (length == 0 && field_ < records_->FieldCount() && records_->Field(field_).type == QVDB_BYTES)
    records_->NoteEmptyBytes(field_, data == nullptr);
  char word[4];
  std::memcpy(word, &length, 4);
  row_.append(word, 4);
  if (length) row_.append(static_cast<const char*>(data), length);
  row_.push_back('\0');
  if (field_ < records_->FieldCount()) {
    tagFieldInfo* f = records_->MutableField(field_);
    if (static_cast<int64_t>(length) > f->maxLength) f->maxLength = static_cast<int32_t>(length);
  }
  ++field_;
}

void QVDBRowBuilder::AddText(const char* text, uint32_t length) {
  // The NUL goes in with the text: an empty text keeps length 1.
  char word[4];
  // For example, "ab" is written as the word 3, then a, b and its terminator, then the separator
  // every value ends with.
  uint32_t stored = length + 1;
  std::memcpy(word, &stored, 4);
  row_.append(word, 4);
  if (length) row_.append(text, length);
  row_.push_back('\0');
  row_.push_back('\0');
  if (field_ < records_->FieldCount()) {
    tagFieldInfo* f = records_->MutableField(field_);
    if (static_cast<int64_t>(stored) > f->maxLength) f->maxLength = static_cast<int32_t>(stored);
  }
  ++field_;
}

// The builder resets even when AppendRow fails, so a failed row is lost and the next row starts at
// field 0.
int QVDBRowBuilder::Finish() {
  int ok = records_->AppendRow(row_.data(), static_cast<uint32_t>(row_.size()));
  row_.clear();
  field_ = 0;
  return ok;
}
