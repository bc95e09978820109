// IFtpSessionIO: what the virtual file system and the data transfers need from
// the control session that owns them. The session implements it; the file side
// never sees the session class itself, so it can be driven by any session
// (a test session included) that keeps these promises.
// Not thread-safe: everything runs on the session's own thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

class CQVFTPService;
class CFtpVirtualFS;
class CFtpDataConn;

// The control connection's receive buffer: bytes that no command has taken yet.
// The abort check of a transfer reads ahead into it (never past capacity - 1)
// and clears it when it finds "ABOR\r\n".
struct FtpControlInput {
  char* data = nullptr;
  size_t* fill = nullptr;
  size_t capacity = 0;
};

class IFtpSessionIO {
 public:
  virtual ~IFtpSessionIO() = default;

  // Sends one reply line; the session appends CR LF. A text that already holds
  // several lines (a multi-line reply) is sent as given plus the final CR LF.
  virtual void Reply(std::string_view line) = 0;
  // "%d " followed by the text of the domain's message slot and CR LF.
  virtual void ReplyCode(int code, uint32_t slot) = 0;

  // The domain this session serves: its store (Store()), online registry
  // (Online()) and log (Log()). Module counters are the functions of
  // qvftpsrv/ftp_counters.h.
  virtual CQVFTPService& Service() = 0;

  // Logon state: the user as accepted by USER, the account id and the online
  // registry's id of this session (0 until the logon succeeded).
  virtual const char* UserName() const = 0;
  virtual uint32_t UserId() const = 0;
  virtual uint64_t OnlineId() const = 0;

  // MODE Z.
  virtual bool Compressed() const = 0;

  // The control socket (for the passive reply's local address, the data
  // connection's peer check and the abort check) and its receive buffer.
  virtual int ControlSocket() const = 0;
  virtual FtpControlInput ControlInput() = 0;

  // The idle sweep closes a session whose last activity is old; a transfer
  // sets 0 so that it is left alone, and the session stamps it again after
  // the command.
  virtual void SetLastActivity(uint32_t tick) = 0;

  // True once the session is asked to end: a wait that nothing else wakes
  // looks at it.
  virtual bool StopRequested() const = 0;

  // The session's own virtual file system and data connection.
  virtual CFtpVirtualFS& VirtualFS() = 0;
  virtual CFtpDataConn& DataConn() = 0;
};
