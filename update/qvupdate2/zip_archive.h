// The zip kit: minizip over the platform's files, so that archives are read and
// written through the same layer as every other file.
#pragma once
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace qvupd {

struct ZipEntry {
  std::string name;     // as stored
  std::tm time{};       // local broken-down time of the entry (tm_isdst -1)
  uint64_t size = 0;    // uncompressed
  uint32_t unixMode = 0;  // permission bits when a Unix tool made the entry, else 0
};

class ZipReader {
 public:
  ZipReader() = default;
  ~ZipReader() { Close(); }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  bool Open(const std::string& path);
  void Close();
  // Visits the entries in archive order; stops when visit returns false.
  // False when the directory cannot be read or visit stopped.
  bool ForEach(const std::function<bool(const ZipEntry&)>& visit);
  // Streams the current entry's content (during ForEach) in pieces; false on a
  // read or checksum error or when sink returns false.
  bool ReadCurrent(const std::function<bool(const void*, size_t)>& sink);

 private:
  unzFile zip_ = nullptr;
};

class ZipWriter {
 public:
  ZipWriter() = default;
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Creates (or empties) the archive file.
  bool Create(const std::string& path);
  // Adds the file at source under entryName (deflate, the file's time kept). 0 = success.
  int Add(const std::string& entryName, const std::string& source);
  // Writes the central directory and syncs the file; false when anything
  // written since Create failed.
  bool Close();

 private:
  zipFile zip_ = nullptr;
  bool failed_ = false;
};

}  // namespace qvupd
