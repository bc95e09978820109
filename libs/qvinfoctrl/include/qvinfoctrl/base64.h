// Standard Base64 (A-Z, a-z, 0-9, '+', '/', '=' padding) as stored passwords
// and the update query carry it. Thread-safe.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

std::string QVIBase64Encode(const void* data, size_t size);

// Decodes text group by group into out, stopping at the first '=', at the end
// of the text or when outSize bytes are written; a character outside the
// alphabet counts as 0 (hand-edited text decodes to something, never fails).
// A final group of two or three characters gives one or two bytes.
// Returns the number of bytes written.
size_t QVIBase64Decode(std::string_view text, void* out, size_t outSize);
