// Aggregate MB/s of file pieces moved through the frame client: 3225 reads or
// 3226 writes by N concurrent file-client sessions, one file per session, each
// piece copied from or to a local file as a transfer client does.
//
// usage: file_pieces_bench --port P --user U --password W --local DIR --sessions N
//                          --bytes B --piece P --op read|write [--compressed 1]
//   Session i moves the remote file "f<i>.bin" of B bytes from or to DIR/f<i>.bin.
//   Pieces go raw (compressed length 0) unless --compressed 1.
// Prints "<MB/s> <seconds>" (10^6 bytes per second over all sessions), or exits 1
// on any refused or failed piece.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qvfile/file64.h"
#include "qvmemory/fields.h"
#include "qvnetctrl/net_client.h"
#include "qvrecords/daemon_records.h"

namespace {

// Parsed once in main and held by every Session through a const reference, so it must outlive all
// sessions. piece is the byte length asked for in each read request and the largest length sent in
// each write.
struct Options {
  uint32_t port = 0;
  std::string user, password, local, op = "read";
  int sessions = 1;
  uint64_t bytes = 0;
  uint32_t piece = 1046528;
  bool compressed = false;
};

class Session {
 public:
  Session(const Options& o, int index) : o_(o), name_(std::to_string(index)) {
    name_.insert(0, 1, 'f').append(".bin");
    tagNetConnInfo info{};
    info.flags = QV_CONN_TCP | QV_PROXY_NONE;
    qvm::SetField(info.host, "127.0.0.1");
    info.port = o.port;
    info.connectTimeout = info.sendTimeout = info.recvTimeout = 60;
    client_ = std::make_unique<INETClient>(&info);
    localPath_ = o.local + "/" + name_;
  }

  bool LogOn() {
    char error[512] = {};
    // Either failure here is reported with the session name and returns false, and main then stops
    // before any transfer starts.
    if (!client_->NETConnect("/tmp/", error)) return Fail("connect");
    tagLogonBlock block{};
    qvm::SetField(block.user, o_.user);
    qvm::SetField(block.password, o_.password);
    // The logon type follows --op: 1 for "write", 0 for any other value.
    block.type = o_.op == "write" ? 1 : 0;
    block.kind = QVD_CLIENT_FILE;
    // Logon always goes through NETCommand, whatever --compressed says. It counts as accepted only
    // when the reply is exactly one tagFLLogonReply and its first four bytes read as 0.
    const unsigned long n = client_->NETCommand(3221, &block, sizeof block, 0);
    if (n != sizeof(tagFLLogonReply) || Result() != 0) return Fail("logon");
    return true;
  }

  bool Run() { return o_.op == "write" ? Write() : Read(); }

 private:
  // Returns the byte count of the reply, which stays readable through GetRecv until the next
  // exchange.
  unsigned long Exchange(uint32_t command, const void* body, unsigned long length) {
    return o_.compressed ? client_->NETCommand(command, body, length, 0)
                         : client_->NETCommandRaw(command, body, length, 0);
  }
  // Reads the first four bytes of the last reply as a host-order uint32, copied out to avoid an
  // unaligned load. Callers check the reply length first; in LogOn the size test short-circuits
  // ahead of this call.
  uint32_t Result() const {
    uint32_t v;
    std::memcpy(&v, client_->GetRecv(), 4);
    return v;
  }
  bool Fail(const char* what) const {
    std::fprintf(stderr, "%s: %s failed\n", name_.c_str(), what);
    return false;
  }

  // The local copy is opened "wb", so it is truncated. Every request asks for the full piece
  // length; only the offset moves, by the n each reply reports, and the loop ends once the offset
  // reaches --bytes. A reply is a tagFileReadHead, then n data bytes, then one trailing byte. It
  // is rejected unless its length matches that layout exactly. A reply with n of 0 also fails,
  // because it could never move the offset.
  bool Read() {
    QVFFile64 out;
    if (!out.Open(localPath_.c_str(), "wb")) return Fail("local open");
    tagFileReadRequest request{};
    qvm::SetField(request.path, name_);
    request.length = o_.piece;
    while (request.offset < o_.bytes) {
      const unsigned long got = Exchange(3225, &request, sizeof request);
      tagFileReadHead head{};
      if (got < sizeof head + 1) return Fail("read");
      std::memcpy(&head, client_->GetRecv(), sizeof head);
      if (head.result != 0 || got != sizeof head + head.n + 1 || head.n == 0) return Fail("read");
      if (!out.Write(client_->GetRecv() + sizeof head, head.n)) return Fail("local write");
      request.offset += head.n;
    }
    return true;
  }

  // The body buffer is sized once for the largest piece: head, piece bytes and one trailing NUL.
  // Each piece is the smaller of piece and what remains. With 3,000,000 bytes and piece 1,046,528,
  // the lengths are 1,046,528, 1,046,528 and 906,944. The local file must hold at least --bytes
  // bytes, or the short read fails.
  bool Write() {
    QVFFile64 in;
    if (!in.Open(localPath_.c_str(), "rb")) return Fail("local open");
    std::vector<char> body(sizeof(tagFileWriteHead) + o_.piece + 1);
    tagFileWriteHead head{};
    qvm::SetField(head.path, name_);
    head.total = o_.bytes;
    while (head.offset < o_.bytes) {
      head.length = static_cast<uint32_t>(std::min<uint64_t>(o_.piece, o_.bytes - head.offset));
      unsigned long done = 0;
      if (!in.Read(body.data() + sizeof head, head.length, &done) || done != head.length) return Fail("local read");
      // The head is copied in again on every round, because offset and length change between
      // pieces.
      std::memcpy(body.data(), &head, sizeof head);
      body[sizeof head + head.length] = '\0';
      const unsigned long got = Exchange(3226, body.data(), sizeof head + head.length + 1);
      if (got < 4 || Result() != 0) return Fail("write");
      head.offset += head.length;
    }
    return true;
  }

  // A reference to main's Options, not a copy.
  const Options& o_;
  std::string name_, localPath_;
  std::unique_ptr<INETClient> client_;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view opt = argv[i];
    const char* v = argv[i + 1];
    if (opt == "--port") o.port = static_cast<uint32_t>(std::atoi(v));
    else if (opt == "--user") o.user = v;
    else if (opt == "--password") o.password = v;
    else if (opt == "--local") o.local = v;
    else if (opt == "--sessions") o.sessions = std::atoi(v);
    else if (opt == "--bytes") o.bytes = std::strtoull(v, nullptr, 10);
    else if (opt == "--piece") o.piece = static_cast<uint32_t>(std::atoi(v));
    else if (opt == "--op") o.op = v;
    else if (opt == "--compressed") o.compressed = std::string_view(v) == "1";
  }
  // Bad or missing options exit with 2, kept apart from 1, which means a refused or failed piece.
  if (!o.port || o.local.empty() || o.sessions < 1 || !o.bytes || !o.piece) {
    std::fprintf(stderr, "usage: see the head of file_pieces_bench.cpp\n");
    return 2;
  }
  std::vector<std::unique_ptr<Session>> sessions;
  // Sessions log on one after another, before the clock starts, so logon time is not counted. The
  // first failed logon exits with 1.
  for (int i = 0; i < o.sessions; ++i) {
    sessions.push_back(std::make_unique<Session>(o, i));
    if (!sessions.back()->LogOn()) return 1;
  }
  // Atomic because every session thread may set it at the same moment.
  std::atomic<bool> failed{false};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (auto& s : sessions)
    threads.emplace_back([&s, &failed] {
      if (!s->Run()) failed = true;
    });
  for (auto& t : threads) t.join();
  // The time is taken after every join, so the slowest session sets it.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) return 1;
  // Total bytes over all sessions, divided by the elapsed time and by 10^6. For example, 4
  // sessions of 100,000,000 bytes in 2 s print 200.0.
  std::printf("%.1f %.3f\n", static_cast<double>(o.bytes) * o.sessions / seconds / 1e6, seconds);
  return 0;
}
