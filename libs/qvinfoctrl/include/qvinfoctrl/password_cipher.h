// The cipher behind stored passwords and the logon block of command 2041:
// Blowfish (see blowfish.h) under one key that every part of the system must
// share. The key is the setting [cipher] password_key of config/settings.ini;
// it is read once, on first use, and read-only afterwards. Changing it makes
// every stored password and every peer's logon block unreadable.
// All functions are thread-safe.
#pragma once
#include <string>
#include <string_view>

class QVIBlowfish;

// The built-in value of the cipher-key setting.
inline constexpr const char* kQVIDefaultPasswordKey = "Qz3#Rm8!kd";

// The process-wide cipher under the configured key.
const QVIBlowfish& QVIPasswordCipher();

// Enciphers (QVISetInfo) or deciphers (QVIGetInfo) every whole 8-byte block of
// buffer in place; a tail of fewer than 8 bytes stays unchanged.
void QVISetInfo(void* buffer, unsigned long length);
void QVIGetInfo(void* buffer, unsigned long length);

// The largest password a stored password holds; longer ones are cut.
inline constexpr size_t kQVIPasswordMax = 63;

// A password as stored text: the password in a zeroed 64-byte buffer, its
// first ceil(length / 8) blocks enciphered, Base64. Empty for an empty password.
std::string EncodeStoredPassword(std::string_view password);

// The inverse, never failing: text that was edited or enciphered under another
// key gives meaningless bytes, which the logon that uses them then refuses.
// The result ends at its first zero byte and holds at most 63 characters.
std::string DecodeStoredPassword(std::string_view text);
