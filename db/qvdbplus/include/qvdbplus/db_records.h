// IQVDBRecords: the result of a query held in memory, whatever route filled it.
// A record set is a block of field descriptors and a list of rows; every row is
// one byte string holding each field's value as a 32-bit little-endian length,
// the value bytes and one zero byte. A NULL is an empty value (length 0); text
// values count their terminating NUL, so an empty text has length 1.
// A byte field cannot count a terminator, so its zero-byte value and its NULL
// share length 0. A set whose byte field holds zero-byte values and no NULL
// reads its empty values as zero-byte values (Value not null, length 0), and
// its stream says so in the field's descriptor: current-value length
// kQVDBEmptyBytesLength and value reference kQVDBEmptyBytesRef. Receivers that
// do not know this set those two themselves and read NULLs, as every receiver
// did before; a field with both kinds in one set reads NULLs on both sides.
// Not thread-safe: one thread uses a record set at a time. Move-only: a record
// set owns its blocks.
#pragma once
#include <cstdint>
#include <cstddef>
#include <vector>

// What the bytes of a value are (tagFieldInfo::type).
enum : int16_t {
  QVDB_NULLTYPE = 0,  // always empty
  QVDB_BIGINT = 1,    // int64, 8 bytes
  QVDB_INT = 2,       // int32, 4 bytes
  QVDB_SMALLINT = 3,  // int16, 2 bytes
  QVDB_TINYINT = 4,   // int8, 1 byte
  QVDB_DOUBLE = 5,    // IEEE double, 8 bytes
  QVDB_FLOAT = 6,     // IEEE single, 4 bytes
  QVDB_TEXT = 7,      // GBK (or Big5 with code map 3) text with its NUL
  QVDB_WTEXT = 8,     // UTF-16 text with its NUL (2 bytes)
  QVDB_BYTES = 9,     // raw bytes
  QVDB_VARIANT = 10,  // 16-byte VARIANT image and its payload
  QVDB_DATETIME = 11, // tagQVDBDateTime
};

#pragma pack(push, 1)

//   0 name[64]   64 columnSize   68 valueLength   72 maxLength   76 precision
//  78 scale      80 type         82 valueRef (4 bytes, 0 outside the process)  (86)
struct tagFieldInfo {
  char name[64];
  int32_t columnSize;   // as the route reports it; informational
  int32_t valueLength;  // of the current row's value
  int32_t maxLength;    // longest value met, at least 1
  int16_t precision;
  int16_t scale;
  int16_t type;
  uint32_t valueRef;    // kept zero here: the current value is reached through IQVDBRecords::Value
};

//   0 year  2 month  4 day  6 hour  8 minute  10 second  12 fraction  (16)
struct tagQVDBDateTime {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;
};

#pragma pack(pop)

static_assert(sizeof(tagFieldInfo) == 86);
static_assert(sizeof(tagQVDBDateTime) == 16);

inline constexpr int kQVDBMaxKeys = 64;
// The mark of a byte field whose empty values are zero-byte values (above): a
// length no value has and "EMPT" in the reference a peer's pointer never equals with it.
inline constexpr int32_t kQVDBEmptyBytesLength = -1;
inline constexpr uint32_t kQVDBEmptyBytesRef = 0x54504D45;
// A stream with more fields than a table can have columns is refused.
inline constexpr int kQVDBMaxStreamFields = 2048;

class IQVDBRecords {
 public:
  IQVDBRecords();
  virtual ~IQVDBRecords();
  IQVDBRecords(IQVDBRecords&& other) noexcept;
  IQVDBRecords& operator=(IQVDBRecords&& other) noexcept;
  IQVDBRecords(const IQVDBRecords&) = delete;
  IQVDBRecords& operator=(const IQVDBRecords&) = delete;

  // Frees descriptors and rows; counts, size and current row become 0, no keys.
  void Release();

  // Index of the first field named name without regard to case, or -1.
  long GetFieldID(const char* name) const;

  // 0 without rows, else the first row becomes current and 1.
  int MoveFirst();
  // 0 on the last row (it stays current), else the next row becomes current and 1.
  int MoveNext();
  // Makes row (counted from 0) current: 0 when there is no such row.
  int MoveTo(size_t row);
  size_t CurrentRow() const { return current_; }

  // The current value as text in buf (zero-filled first, at most size - 1
  // characters). Numbers are not formatted: their bytes are copied as they are.
  char* GetString(long field, char* buf, long size) const;
  // The current value as a number (texts read as decimal); 0 when empty.
  int64_t GetBigint(long field) const;
  uint32_t GetULongint(long field) const;

  // The stream size less the length words and descriptors; 0 when that is negative.
  uint32_t GetDataSize() const;

  void SetRecordFlag(unsigned char flag);
  unsigned char GetRecordFlag() const;

  // Marks as keys the fields whose upper-cased name, between '|', occurs in keys.
  void SetKeyInfo(const char* keys);
  // The key field indexes, ending at the first -1.
  const int16_t* KeyColumns() const { return keys_; }

  int FieldCount() const { return fieldCount_; }
  int RecordCount() const { return static_cast<int>(rows_.size()); }
  // 12 + 86 x fields + the sum over rows of (4 + row length): the size as a stream.
  uint32_t TotalSize() const { return totalSize_; }
  const tagFieldInfo* Fields() const { return fields_; }
  const tagFieldInfo& Field(long field) const { return fields_[field]; }
  // The current row's value of field (null when empty, but for the zero-byte
  // values of a byte field that holds no NULL) and its length.
  const char* Value(long field) const;
  int32_t ValueLength(long field) const;
  // The current row's data and length (without the flag byte).
  const char* RowData() const;
  uint32_t RowLength() const;

  // The record-set stream: header {u32 total size, i32 fields, i32 rows}, the
  // descriptors, then each row as {u32 length, data}. WriteToStream needs
  // TotalSize() bytes at buf; 1, or 0 when the rows end before the row count.
  int WriteToStream(char* buf) const;
  // Rebuilds the set from len bytes of a stream, which may come from a peer:
  // every size is checked before use and every value must lie inside its row
  // and fit its record type. 1 with the first row current, or 0 with the set
  // empty (a database read error for the callers).
  int LoadFromStream(const char* buf, long len);

  // Filling, for the routes, the stream loader and tests. InitFields releases
  // the set and gives count zeroed descriptors (null on failure or count < 1).
  tagFieldInfo* InitFields(int count);
  tagFieldInfo* MutableField(long field) { return &fields_[field]; }
  // Records that a byte field got a NULL or a zero-byte value (the row data
  // cannot tell them apart); for the row builder.
  void NoteEmptyBytes(long field, bool null);
  // Appends a row (flag 0) made of data; 1, or 0 when no memory could be had.
  // The data must hold every field in order; lengths are not checked here.
  int AppendRow(const char* data, uint32_t length);
  // Leaves out the rows whose places (from 0, ascending) are listed; the
  // others keep their order and the first becomes current.
  void DropRows(const std::vector<size_t>& rows);
  // A hint that about rows rows will be appended: the row index is sized once
  // instead of growing by copies. Ignored without memory.
  void ReserveRows(size_t rows);

 private:
  struct Row {
    char* at;  // flag byte, then the row data
    uint32_t length;
  };
  void SetCurrent(size_t row);
  char* Reserve(uint32_t bytes);
  void MoveFrom(IQVDBRecords& other) noexcept;

  tagFieldInfo* fields_ = nullptr;
  int fieldCount_ = 0;
  std::vector<Row> rows_;
  std::vector<char*> chunks_;
  uint32_t chunkUsed_ = 0;
  uint32_t chunkSize_ = 0;
  size_t current_ = 0;
  // Whether a byte field's length-0 values are zero-byte values rather than NULLs.
  bool KeepsEmptyBytes(long field) const { return emptyBytes_[static_cast<size_t>(field)] == kSawEmpty; }
  enum : uint8_t { kSawNull = 1, kSawEmpty = 2 };
  std::vector<uint8_t> emptyBytes_;  // per field: kSawNull | kSawEmpty
  std::vector<const char*> values_;  // the current row's value of each field
  uint32_t totalSize_ = 0;
  int16_t keys_[kQVDBMaxKeys];
};
