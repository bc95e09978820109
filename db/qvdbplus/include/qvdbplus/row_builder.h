// Builds one row of a record set value by value, in field order, and appends
// it. Keeps each field's longest value length. Reused row after row, so a fetch
// allocates only while rows grow. Not thread-safe.
#pragma once
#include <cstdint>
#include <string>

#include "qvdbplus/db_records.h"

class QVDBRowBuilder {
 public:
  explicit QVDBRowBuilder(IQVDBRecords* records) : records_(records) {}
  QVDBRowBuilder(const QVDBRowBuilder&) = delete;
  QVDBRowBuilder& operator=(const QVDBRowBuilder&) = delete;

  // Appends the next field's value (null or length 0: an empty value).
  void Add(const void* data, uint32_t length);
  void AddNull() { Add(nullptr, 0); }
  // Text with its terminating NUL counted, so that an empty text differs from NULL.
  void AddText(const char* text, uint32_t length);
  template <class T>
  void AddFixed(T value) {
    Add(&value, sizeof(T));
  }

  // Appends the row to the record set and starts the next one; 1, or 0 without memory.
  int Finish();
  // The row's length so far.
  uint32_t Length() const { return static_cast<uint32_t>(row_.size()); }

 private:
  IQVDBRecords* records_;
  std::string row_;
  int field_ = 0;
};
