// Small text helpers on GBK text. Every helper that writes takes the size of its
// destination and never writes past it. Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>

// Removes blanks, tabs, CR and LF at both ends in place; the new length.
int QVPTrimString(char* text);

// The token that starts at text + *position; the first separator after it is
// replaced by a zero and *position moves past it. At the end *position stays at
// the terminator, so later calls return empty tokens.
char* QVPGetApart(char* text, int* position, char separator);

// Inserts ',' between groups of three digits from the right, in place. When
// the buffer of size bytes has no room the text stays as it is. Returns digits.
char* QVPFormatDataSize(char* digits, size_t size);

// The decimal text of value; with thousands separators in the second form.
char* QVPStringLargeData(char* out, size_t size, uint64_t value);
char* QVPFormatLargeData(char* out, size_t size, uint64_t value);

// "10,239 B" below 10240 bytes, whole kilobytes and " K" below 100 MiB, else
// whole megabytes and " M"; thousands separators in the number.
char* QVPFormatSizeInfo(char* out, size_t size, uint64_t bytes);
