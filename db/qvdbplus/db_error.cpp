/*
 * Records a failed call's reason: Set formats the message, SetState keeps the DBMS's error number
 * and SQLSTATE, and Clear empties all three.
 */
#include <cstdio>
#include <cstring>

#include "qvmemory/fields.h"
#include "route_common.h"

namespace qvdb {

void DbError::Clear() {
  text[0] = '\0';
  native = 0;
  state[0] = '\0';
}

void DbError::Set(const char* format, ...) {
  char buf[sizeof(text)];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts an overlong message at the buffer's size, which is the size of text.
  std::vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  qvm::SetField(text, buf);
}

void DbError::SetState(int nativeError, const char* sqlState) {
  native = nativeError;
  // A null SQLSTATE is stored as empty text.
  qvm::SetField(state, sqlState ? sqlState : "");
}

}  // namespace qvdb
