/*
 * Walks a '|'-separated text one field at a time, copying each field into a 64-byte buffer that
 * the next call overwrites.
 */
#include <cstring>
#include <strings.h>

#include "qvinfoctrl/ini_ctrl.h"

char* nqv_field::GetNextField(int restart) {
  if (restart) pos_ = text_;
  if (*pos_ == '\0') return nullptr;
  const char* bar = std::strchr(pos_, '|');
  size_t n = bar ? static_cast<size_t>(bar - pos_) : std::strlen(pos_);
  // A longer field is cut to 63 characters, but pos_ still skips the whole field.
  size_t keep = n < sizeof(field_) - 1 ? n : sizeof(field_) - 1;
  std::memcpy(field_, pos_, keep);
  field_[keep] = '\0';
  // After the last field pos_ rests on the terminator, so the next call returns null.
  pos_ = bar ? bar + 1 : pos_ + n;
  return field_;
}

int nqv_field::IsExist(const char* name) {
  if (!name) return 0;
  // This restarts the cursor, so any earlier position is lost.
  for (char* f = GetNextField(1); f; f = GetNextField(0))
    if (strcasecmp(f, name) == 0) return 1;
  return 0;
}

int nqv_field::IsExist2(const char* text) const { return text && std::strstr(text_, text) ? 1 : 0; }
