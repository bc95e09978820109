// IQVFTPClient: the FTP client that a file transfer account's FTP endpoint
// drives. One object holds one control connection; it logs on, lists folders,
// moves files both ways and makes and removes folders. Names and paths are GBK
// on this side; when the server offers UTF8 they cross the wire as UTF-8.
// Every call returns nonzero on success. A failed call leaves its reason in
// LastError(); the password never appears there or in a log.
//
// Threads: one thread drives the client. From any other thread only these are
// safe: writing the two rate limits, changing the word runState points at, and
// AbortSockets().
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "qvrecords/conn_info.h"

// One listing entry; a list is linked through next and freed by
// IQVFTPClient::release.
struct tagListInfo {
  uint8_t isfolder;
  uint64_t size;
  uint32_t date;   // yyyymmdd, local time
  uint32_t time;   // hhmmss, local time
  char name[200];  // GBK, NUL-terminated
  tagListInfo* next;
  // 1: an entry that is not to be transferred: a link, device, pipe or socket,
  // or a name that is not safe (kept in name), cannot be converted or does not
  // fit (name empty). A mirror leaves a local entry of the same name alone.
  uint8_t skipped;
};

// Bits of IQVFTPClient::Agreed().
inline constexpr uint32_t kQVFtpModeZ = 1;     // data crosses as zlib streams
inline constexpr uint32_t kQVFtpUtf8 = 2;      // names cross as UTF-8
inline constexpr uint32_t kQVFtpListOnly = 4;  // the server has no MLSD

// Size of the error buffer logon() fills (and of LastError()'s text).
inline constexpr size_t kQVFtpErrorSize = 256;

class IQVFTPClient {
 public:
  virtual ~IQVFTPClient() = default;

  // Takes host (port 0 means 21), the three time-outs in seconds, user and
  // password from the record and opens the control connection.
  virtual int connect(tagNetConnInfo* info) = 0;
  // USER/PASS, TYPE I, FEAT and what FEAT offers (MODE Z, OPTS UTF8). On
  // failure error (kQVFtpErrorSize bytes) holds the reason.
  virtual int logon(char* error) = 0;
  // Paths name the server's entries below the folder it reports at logon
  // (PWD), with or without a leading '/': a server that does not confine a
  // user to a home folder is never reached above it.
  //
  // Lists folder path; out gets a new list (nullptr when empty) that the
  // caller frees with release(). "." and ".." never appear.
  virtual int list(const char* path, tagListInfo*& out) = 0;
  static void release(tagListInfo*& list);

  // Copies the remote file to local; the local file is replaced only once the
  // whole file has arrived.
  virtual int download(const char* remote, const char* local) = 0;
  // The same for a file whose listing gave its size: the download fails as
  // soon as the server sends more (the file changed since, or the server lies).
  virtual int download(const char* remote, const char* local, uint64_t listedSize) = 0;
  // Copies the local regular file to remote and, when the time flag allows,
  // gives it writeTime (seconds since 1970).
  virtual int upload(const char* remote, const char* local, int64_t writeTime) = 0;
  // An existing folder counts as made.
  virtual int mkdir(const char* path) = 0;
  virtual int remove(const char* path) = 0;
  // Removes the folder with everything below it.
  virtual int rmdir(const char* path) = 0;
  // Closes the control connection.
  virtual void shutdown() = 0;

  // Safe from any thread: shuts down (never closes) the control and data
  // sockets, so a blocked call returns at once and fails.
  virtual void AbortSockets() = 0;
  // The reason the last call failed (empty after a success).
  virtual const char* LastError() const = 0;
  // What the last logon agreed with the server (kQVFtp... bits).
  virtual uint32_t Agreed() const = 0;

  // The account's ftptype: 0 passive, 1 port mode.
  uint8_t ftptype = 0;
  // 1 when the server lets the client set a file's time (MFMT or MDTM).
  uint8_t timeFlag = 0;
  // Bytes per millisecond, 0 = no limit; applied per block.
  std::atomic<uint32_t> recvLimit{0};
  std::atomic<uint32_t> sendLimit{0};
  // The worker's run state; a transfer or listing stops when it reads 0.
  // nullptr: never stopped.
  const std::atomic<int>* runState = nullptr;
};

std::unique_ptr<IQVFTPClient> QVFTPCreateClient();
