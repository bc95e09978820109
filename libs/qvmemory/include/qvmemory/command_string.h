// Small text functions shared by the libraries: reading one value out of a
// command string ("quota=1;"), matching a name against a wildcard pattern, and
// upper-casing text that may hold double-byte GBK characters. Thread-safe.
#pragma once
#include <cstdint>
#include <string_view>

// The value of key in a run of "key=value;" pairs as a decimal number (leading
// blanks and a sign allowed, reading stops at the first non-digit), or def when
// text is null or does not hold the key. Keys compare without regard to case;
// when a key occurs more than once the last occurrence counts; a pair that is
// not closed by ';' is ignored. Keys are cut to 31 characters, values to 255.
long QVMCommandInt(const char* text, const char* key, long def);

// The value text of key, or null. The text lives in a buffer of the calling
// thread and stays valid until that thread calls QVMCommand again.
const char* QVMCommand(const char* text, const char* key);

// 1 when name matches pattern, else 0. '*' matches any run of bytes (also none),
// '?' exactly one byte; every other byte matches itself, with regard to case.
// Segments between stars may be of any length.
int QVMLike(const char* name, const char* pattern);

// Upper-cases the ASCII letters of text in place and returns it (null for null).
// A byte with the high bit set leads a double-byte GBK character: it and the
// byte after it are left as they are; a lead byte right before the terminating
// zero ends the text.
char* QMVMakeUpper(char* text);

// A decimal number as the ini's number fields read it: leading blanks, an
// optional sign, then digits up to the first other character; it wraps
// rather than overflows (atoi without its undefined cases).
uint64_t QVMParseDecimal(std::string_view text);
