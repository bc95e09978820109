// The record-set stream: what a peer sends is loaded only when every size in
// it holds, and a written set loads back byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qvdbplus/db_records.h"
#include "qvdbplus/row_builder.h"
#include "qvmemory/fields.h"

namespace {

// Fields: id (int), name (text), when (date-time); rows 1..n, row 2's name NULL.
IQVDBRecords Sample(int rows) {
  IQVDBRecords r;
  tagFieldInfo* f = r.InitFields(3);
  qvm::SetField(f[0].name, "id");
  f[0].type = QVDB_INT;
  qvm::SetField(f[1].name, "name");
  f[1].type = QVDB_TEXT;
  qvm::SetField(f[2].name, "when");
  f[2].type = QVDB_DATETIME;
  QVDBRowBuilder b(&r);
  for (int i = 1; i <= rows; ++i) {
    b.AddFixed<int32_t>(i);
    std::string name(static_cast<size_t>(i), 'a');
    if (i == 2)
      b.AddNull();
    else
      b.AddText(name.data(), static_cast<uint32_t>(name.size()));
    tagQVDBDateTime t{2024, 1, static_cast<uint16_t>(i), 1, 2, 3, 0};
    b.AddFixed(t);
    b.Finish();
  }
  r.MoveFirst();
  return r;
}

std::string Stream(const IQVDBRecords& r) {
  std::string s(r.TotalSize(), '\0');
  EXPECT_EQ(r.WriteToStream(s.data()), 1);
  return s;
}

void Put32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }

TEST(RecordStreamTest, WrittenSetLoadsBackByteForByte) {
  IQVDBRecords source = Sample(4);
  source.MutableField(0)->valueRef = 1234;  // means nothing outside the process
  std::string s = Stream(source);
  IQVDBRecords loaded;
  ASSERT_EQ(loaded.LoadFromStream(s.data(), static_cast<long>(s.size())), 1);
  EXPECT_EQ(loaded.FieldCount(), 3);
  EXPECT_EQ(loaded.RecordCount(), 4);
  EXPECT_EQ(loaded.TotalSize(), source.TotalSize());
  for (int i = 0; i < 3; ++i) {
    tagFieldInfo a = source.Field(i), b = loaded.Field(i);
    a.valueLength = b.valueLength = 0;
    a.valueRef = 0;
    uint32_t ref = b.valueRef;
    EXPECT_EQ(ref, 0u);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << i;
  }
  source.MoveFirst();
  do {
    ASSERT_EQ(loaded.RowLength(), source.RowLength());
    EXPECT_EQ(std::memcmp(loaded.RowData(), source.RowData(), source.RowLength()), 0);
    loaded.MoveNext();
  } while (source.MoveNext());
  EXPECT_EQ(Stream(loaded), s);
}

// Byte fields: "e" holds zero-byte values beside values, "m" zero-byte values
// beside NULLs, "n" NULLs only. Only "e" can tell its zero-byte values from
// NULL; its stream marks it, and a loaded set reads them back so.
TEST(RecordStreamTest, ZeroByteValuesOfAByteFieldWithoutNullsStayApartFromNull) {
  IQVDBRecords source;
  tagFieldInfo* f = source.InitFields(3);
  const char* names[] = {"e", "m", "n"};
  for (int i = 0; i < 3; ++i) {
    qvm::SetField(f[i].name, names[i]);
    f[i].type = QVDB_BYTES;
  }
  QVDBRowBuilder b(&source);
  const char x = 'x';
  b.Add(&x, 0), b.Add(&x, 0), b.AddNull(), b.Finish();
  b.Add(&x, 1), b.AddNull(), b.AddNull(), b.Finish();
  std::string s = Stream(source);
  struct Mark {
    int32_t length;
    uint32_t ref;
  };
  const Mark want[] = {{kQVDBEmptyBytesLength, kQVDBEmptyBytesRef}, {0, 0}, {0, 0}};
  for (int i = 0; i < 3; ++i) {
    Mark m;
    std::memcpy(&m.length, &s[12 + 86 * i + 68], 4);
    std::memcpy(&m.ref, &s[12 + 86 * i + 82], 4);
    EXPECT_EQ(m.length, want[i].length) << names[i];
    EXPECT_EQ(m.ref, want[i].ref) << names[i];
  }
  // Only the whole mark counts: a peer's stray reference alone does not.
  std::string half = s;
  Put32(half, 12 + 82, 0);
  std::string plain = half;
  Put32(plain, 12 + 68, 0);
  const struct {
    const char* what;
    const std::string& stream;
    bool emptyKept;
  } kStreams[] = {{"written", s, true}, {"half a mark", half, false}};
  for (const auto& c : kStreams) {
    IQVDBRecords r;
    ASSERT_EQ(r.LoadFromStream(c.stream.data(), static_cast<long>(c.stream.size())), 1) << c.what;
    EXPECT_EQ(r.Value(0) != nullptr, c.emptyKept) << c.what;
    EXPECT_EQ(r.ValueLength(0), 0) << c.what;
    EXPECT_EQ(r.Value(1), nullptr) << c.what;
    EXPECT_EQ(r.Value(2), nullptr) << c.what;
    ASSERT_EQ(r.MoveNext(), 1);
    EXPECT_EQ(r.ValueLength(0), 1) << c.what;
    EXPECT_EQ(r.Value(1), nullptr) << c.what;
    EXPECT_EQ(Stream(r), c.emptyKept ? s : plain) << c.what;
  }
}

TEST(RecordStreamTest, HeaderEdges) {
  IQVDBRecords empty = Sample(0);
  std::string s = Stream(empty);
  ASSERT_EQ(s.size(), 12u + 86 * 3);
  IQVDBRecords r;
  ASSERT_EQ(r.LoadFromStream(s.data(), static_cast<long>(s.size())), 1);
  EXPECT_EQ(r.FieldCount(), 3);
  EXPECT_EQ(r.MoveFirst(), 0);

  std::string noFields(12, '\0');
  Put32(noFields, 0, 12);
  EXPECT_EQ(r.LoadFromStream(noFields.data(), 12), 0);
  EXPECT_EQ(r.LoadFromStream(s.data(), 11), 0);
}

// Each case spoils one thing in a two-row stream; every one is refused and leaves the set empty.
TEST(RecordStreamTest, SpoiledStreamsAreRefusedAndLeaveTheSetEmpty) {
  const std::string good = Stream(Sample(2));
  const size_t rows = 12 + 86 * 3;                // the first row's length word
  const uint32_t firstRow = [&] { uint32_t v; std::memcpy(&v, &good[rows], 4); return v; }();
  const size_t second = rows + 4 + firstRow;      // the second row's length word
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  } cases[] = {
      {"total one less", [](std::string& s) { Put32(s, 0, static_cast<uint32_t>(s.size() - 1)); }},
      {"total one more", [](std::string& s) { Put32(s, 0, static_cast<uint32_t>(s.size() + 1)); }},
      {"negative field count", [](std::string& s) { Put32(s, 4, 0xFFFFFFFFu); }},
      {"huge field count", [](std::string& s) { Put32(s, 4, 0x7FFFFFFFu); }},
      {"negative row count", [](std::string& s) { Put32(s, 8, 0x80000000u); }},
      {"more rows than bytes", [](std::string& s) { Put32(s, 8, 3); }},
      {"last row one byte past the end", [&](std::string& s) { Put32(s, second, static_cast<uint32_t>(s.size() - second - 4 + 1)); }},
      {"negative row length", [&](std::string& s) { Put32(s, rows, 0xFFFFFFF0u); }},
      {"int value of 3 bytes", [&](std::string& s) { Put32(s, rows + 4, 3); }},
      {"value past its row", [&](std::string& s) { Put32(s, rows + 4 + 9, 0x10000); }},
      {"text without its NUL", [&](std::string& s) { s[rows + 4 + 9 + 4] = 'a'; s[rows + 4 + 9 + 4 + 1] = 'b'; }},
      {"zero byte after a value missing", [&](std::string& s) { s[rows + 4 + 8] = 'x'; }},
      {"type outside the table", [](std::string& s) { s[12 + 80] = 42; }},
      {"row longer than its values", [&](std::string& s) {
         // The first row claims one byte more and the stream grows by it.
         s.insert(second, 1, '\0');
         Put32(s, rows, firstRow + 1);
         Put32(s, 0, static_cast<uint32_t>(s.size()));
       }},
  };
  for (const Case& c : cases) {
    std::string s = good;
    c.spoil(s);
    IQVDBRecords r = Sample(1);
    EXPECT_EQ(r.LoadFromStream(s.data(), static_cast<long>(s.size())), 0) << c.what;
    EXPECT_EQ(r.FieldCount(), 0) << c.what;
    EXPECT_EQ(r.RecordCount(), 0) << c.what;
    EXPECT_EQ(r.TotalSize(), 0u) << c.what;
  }
}

TEST(RecordStreamTest, NamesAreTerminatedAndLongestLengthsMeasured) {
  IQVDBRecords source = Sample(3);
  std::string s = Stream(source);
  std::memset(&s[12], 'n', 64);                  // the first name without its NUL
  Put32(s, 12 + 86 + 72, 0x7FFFFFFF);            // a longest length the rows do not have
  IQVDBRecords r;
  ASSERT_EQ(r.LoadFromStream(s.data(), static_cast<long>(s.size())), 1);
  EXPECT_EQ(std::strlen(r.Field(0).name), 63u);
  int32_t longestText = r.Field(1).maxLength, longestInt = r.Field(0).maxLength;
  EXPECT_EQ(longestText, 4);  // "aaa" and its NUL
  EXPECT_EQ(longestInt, 4);
}

}  // namespace
