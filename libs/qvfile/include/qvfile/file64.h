// QVFFile64: one open file with 64-bit sizes and positions. Paths are GBK text
// (see paths.h for how they reach the file system). Other processes may read
// and write the file meanwhile. Not thread-safe: one thread uses an object at
// a time. Results are 1/0 truth values, sizes -1 when unknown.
#pragma once
#include <cstdint>

namespace qvplat {
struct PathInfo;
}

class QVFFile64 {
 public:
  QVFFile64() = default;
  virtual ~QVFFile64();
  QVFFile64(const QVFFile64&) = delete;
  QVFFile64& operator=(const QVFFile64&) = delete;

  // mode (compared without regard to case): "rb" an existing file for reading;
  // "rb+" reading and writing, created when missing; any other mode creates or
  // truncates the file for reading and writing. A created file gets createMode.
  int Open(const char* path, const char* mode, unsigned createMode = 0644);
  // An existing regular file for reading, checked on the opened descriptor so
  // that nothing can swap a pipe or device in between; those fail at once.
  // info, when given, gets the opened file's kind, size and times.
  int OpenRegular(const char* path, qvplat::PathInfo* info = nullptr);
  // A new, empty file for reading and writing, only when nothing stands at
  // path (not even a link): no look before the open is needed.
  int CreateNew(const char* path, unsigned createMode = 0644);
  // Takes over a descriptor opened elsewhere (beneath a root, say); it is
  // closed with the object.
  void Adopt(int fd) {
    Close();
    fd_ = fd;
  }
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads up to bytes; 1 on success (also a short read at the end of the file,
  // with *done telling how many arrived), 0 on error or when no file is open.
  int Read(void* buffer, unsigned long bytes, unsigned long* done = nullptr);
  // Writes all bytes; 1 on success.
  int Write(const void* buffer, unsigned long bytes);

  int64_t GetSize();
  // Moves to size and ends the file there.
  int SetSize(int64_t size);
  int64_t GetPos();
  // origin: 0 start, 1 current, 2 end.
  int SetPos(int64_t offset, unsigned long origin);
  // 1 when the position is at or past the size; 0 when no file is open.
  int Eof();

  // The descriptor, for QVFSetFileAttrib; -1 when closed.
  int Handle() const { return fd_; }

 private:
  int fd_ = -1;
};
