/*
 * Tests reading values back out of IQVDBRecords sets built in memory. Each test declares fields
 * with InitFields, writes rows through QVDBRowBuilder, moves to a row and reads it through the
 * getters. OneValue builds a one-field, one-row set, and Bytes and Wide supply the raw value
 * bytes. The cases cover number conversion per type, NULL values, string copies and cuts, empty
 * text against NULL, navigation, sizes, record flags, moves and key columns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvdbplus/db_records.h"
#include "qvdbplus/row_builder.h"
#include "qvmemory/fields.h"

namespace {

// A one-row record set with one field of the given type holding bytes.
IQVDBRecords OneValue(int16_t type, const std::string& bytes, bool isNull = false) {
  IQVDBRecords r;
  tagFieldInfo* f = r.InitFields(1);
  qvm::SetField(f[0].name, "v");
  f[0].type = type;
  QVDBRowBuilder row(&r);
  if (isNull)
    row.AddNull();
  else
    row.Add(bytes.data(), static_cast<uint32_t>(bytes.size()));
  row.Finish();
  // MoveFirst makes the single row current, so callers can read it without moving.
  r.MoveFirst();
  return r;
}

template <class T>
std::string Bytes(T v) {
  // Copies the sizeof(T) bytes of v as they lie in memory, the form fixed-size values are stored
  // in.
  return std::string(reinterpret_cast<const char*>(&v), sizeof(T));
}

std::string Wide(const std::u16string& s) {
  // The count includes the UTF-16 terminator: u" 123x" gives (5 + 1) * 2 = 12 bytes.
  return std::string(reinterpret_cast<const char*>(s.c_str()), (s.size() + 1) * 2);
}

TEST(RecordsTest, NumbersFromEveryRecordType) {
  struct Case {
    const char* what;
    int16_t type;
    std::string bytes;
    int64_t bigint;
    uint32_t ulong;
  };
  // GetULongint keeps an int64's low 32 bits: -5000000000 is 0xFFFFFFFED5FA0E00, which reads as
  // 0xD5FA0E00. A double too large to fit reads as each getter's maximum.
  const std::vector<Case> cases = {
      {"int32", QVDB_INT, Bytes<int32_t>(-7), -7, 0xFFFFFFF9u},
      {"int16 reads unsigned in GetULongint", QVDB_SMALLINT, Bytes<int16_t>(-2), -2, 65534},
      {"int8", QVDB_TINYINT, Bytes<int8_t>(-1), -1, 255},
      {"double truncates", QVDB_DOUBLE, Bytes<double>(-3.99), -3, 0},
      {"float truncates", QVDB_FLOAT, Bytes<float>(41.7f), 41, 41},
      {"text with blanks, sign and letters", QVDB_TEXT, std::string("  -42abc", 9), -42, static_cast<uint32_t>(-42)},
      {"wide text", QVDB_WTEXT, Wide(u" 123x"), 123, 123},
      {"int64 is its 8 bytes", QVDB_BIGINT, Bytes<int64_t>(-5000000000LL), -5000000000LL, 0xD5FA0E00u},
      {"raw bytes little-endian", QVDB_BYTES, std::string("\x01\x02", 2), 0x0201, 0x0201},
      {"huge double saturates", QVDB_DOUBLE, Bytes<double>(1e300), INT64_MAX, UINT32_MAX},
  };
  for (const Case& c : cases) {
    IQVDBRecords r = OneValue(c.type, c.bytes);
    EXPECT_EQ(r.GetBigint(0), c.bigint) << c.what;
    EXPECT_EQ(r.GetULongint(0), c.ulong) << c.what;
  }
}

TEST(RecordsTest, EmptyValuesReadAsZeroAndEmptyText) {
  for (int16_t type : {QVDB_INT, QVDB_TEXT, QVDB_BYTES, QVDB_DOUBLE}) {
    // With isNull set, the empty bytes are never added; the row holds a NULL.
    IQVDBRecords r = OneValue(type, "", true);
    EXPECT_EQ(r.GetBigint(0), 0);
    EXPECT_EQ(r.GetULongint(0), 0u);
    char buf[8];
    // Filling with 'x' shows that GetString writes the terminating NUL itself.
    std::memset(buf, 'x', sizeof(buf));
    EXPECT_STREQ(r.GetString(0, buf, sizeof(buf)), "");
    EXPECT_EQ(r.Value(0), nullptr);
    EXPECT_EQ(r.ValueLength(0), 0);
  }
}

TEST(RecordsTest, GetStringCopiesBytesAndCuts) {
  IQVDBRecords number = OneValue(QVDB_INT, Bytes<int32_t>(0x41424344));
  char buf[16];
  EXPECT_STREQ(number.GetString(0, buf, sizeof(buf)), "DCBA");  // raw bytes, not the decimal text
  IQVDBRecords text = OneValue(QVDB_TEXT, std::string("hello\0", 6));
  // A size of 1 leaves room for the NUL alone; a size of 4 copies "hel".
  EXPECT_STREQ(text.GetString(0, buf, 1), "");
  EXPECT_STREQ(text.GetString(0, buf, 4), "hel");
  // UTF-16 comes back as GBK; what GBK lacks in its GB18030 form, never '?'.
  IQVDBRecords wide = OneValue(QVDB_WTEXT, Wide(u"A\u4E2D\u0E01"));
  EXPECT_STREQ(wide.GetString(0, buf, sizeof(buf)), "A\xD6\xD0\x81\x32\xCE\x39");
}

TEST(RecordsTest, TextKeepsEmptyApartFromNull) {
  IQVDBRecords r;
  tagFieldInfo* f = r.InitFields(2);
  f[0].type = f[1].type = QVDB_TEXT;
  QVDBRowBuilder row(&r);
  row.AddText("", 0);
  row.AddNull();
  row.Finish();
  ASSERT_EQ(r.MoveFirst(), 1);
  // Empty text keeps its NUL, so it has length 1 and a value pointer; NULL has length 0 and none.
  EXPECT_EQ(+r.Field(0).valueLength, 1);
  EXPECT_NE(r.Value(0), nullptr);
  EXPECT_EQ(+r.Field(1).valueLength, 0);
  EXPECT_EQ(r.Value(1), nullptr);
}

TEST(RecordsTest, NavigationSizesAndFlags) {
  IQVDBRecords r;
  // A set with no fields has no row to move to.
  EXPECT_EQ(r.MoveFirst(), 0);
  EXPECT_EQ(r.MoveNext(), 0);
  tagFieldInfo* f = r.InitFields(2);
  qvm::SetField(f[0].name, "Id");
  qvm::SetField(f[1].name, "name");
  f[0].type = QVDB_INT;
  f[1].type = QVDB_TEXT;
  QVDBRowBuilder row(&r);
  for (int i = 1; i <= 3; ++i) {
    row.AddFixed<int32_t>(i);
    std::string name(static_cast<size_t>(i), 'a');
    row.AddText(name.data(), static_cast<uint32_t>(name.size()));
    ASSERT_EQ(row.Finish(), 1);
  }
  // Rows: (4 + 4 + 1) + (4 + i + NUL + 1) bytes.
  EXPECT_EQ(r.TotalSize(), 12u + 2 * 86 + 3 * 4 + (16 + 17 + 18));
  // Here TotalSize is 12 + 172 + 12 + 51 = 247, so the expected data size is 247 - 196 = 51, the
  // bytes of the three rows alone.
  EXPECT_EQ(r.GetDataSize(), r.TotalSize() - (4 * 3 + 86) * 2);
  EXPECT_EQ(+r.Field(1).maxLength, 4);  // "aaa" and its NUL
  // Field names match without regard to case, but only whole: "nam" finds nothing.
  EXPECT_EQ(r.GetFieldID("ID"), 0);
  EXPECT_EQ(r.GetFieldID("NAME"), 1);
  EXPECT_EQ(r.GetFieldID("nam"), -1);

  ASSERT_EQ(r.MoveFirst(), 1);
  // The flag stays with row 1: row 2 reads 0, and row 1 reads 1 again after MoveFirst.
  r.SetRecordFlag(1);
  EXPECT_EQ(r.MoveNext(), 1);
  EXPECT_EQ(r.GetRecordFlag(), 0);
  EXPECT_EQ(r.MoveNext(), 1);
  EXPECT_EQ(r.GetBigint(0), 3);
  EXPECT_EQ(r.MoveNext(), 0);  // the last row stays current
  EXPECT_EQ(r.GetBigint(0), 3);
  r.MoveFirst();
  EXPECT_EQ(r.GetRecordFlag(), 1);

  IQVDBRecords moved(std::move(r));
  EXPECT_EQ(r.RecordCount(), 0);
  EXPECT_EQ(moved.RecordCount(), 3);
  // The moved-to set keeps the current row, which MoveFirst had put on row 1.
  EXPECT_EQ(moved.GetBigint(0), 1);
  moved.Release();
  EXPECT_EQ(moved.FieldCount(), 0);
  EXPECT_EQ(moved.TotalSize(), 0u);
}

TEST(RecordsTest, KeyColumnsFromUpperCaseNamesBetweenBars) {
  IQVDBRecords r;
  tagFieldInfo* f = r.InitFields(3);
  qvm::SetField(f[0].name, "id");
  qvm::SetField(f[1].name, "Name");
  qvm::SetField(f[2].name, "x");
  char keys[] = "|ID|NAME|";
  // Each name between the bars gives a field index, in key order; the entry after the last key
  // reads -1.
  r.SetKeyInfo(keys);
  EXPECT_EQ(r.KeyColumns()[0], 0);
  EXPECT_EQ(r.KeyColumns()[1], 1);
  EXPECT_EQ(r.KeyColumns()[2], -1);
  char lower[] = "|id|";  // the key text compares with regard to case
  r.SetKeyInfo(lower);
  EXPECT_EQ(r.KeyColumns()[0], -1);
}

}  // namespace
