/*
 * Runs STOR, APPE, RETR, REST, PASV and ABOR against a TestSession whose data connections are real
 * loopback sockets. Each helper announces a passive port, connects to it, and starts a client
 * thread that sends or reads while the command runs on the test thread; the collected replies and
 * the files on disk are then compared. The cases cover restart offsets, MODE Z deflate streams in
 * both directions, quota stops, the counters a transfer feeds, refused rights, a data connection
 * from a foreign address, and transfers ended by ABOR, by account deletion or by a lost control
 * connection.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "ftp_beneath.h"
#include "ftp_files_test_env.h"
#include "ftp_transfer_cmds.h"
#include "platform/clock.h"
#include "qvfile/quota.h"
#include "qvftpsrv/ftp_counters.h"

namespace {

constexpr uint32_t kRW = QV_MAP_READ | QV_MAP_WRITE | QV_MAP_SUBFOLDERS;

// A linear congruential generator with a fixed seed gives the same bytes on every run. Bits 16 to
// 23 of its state become each byte, which yields data that deflate barely shrinks, unlike a run of
// one letter.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

// compressBound sizes the buffer for the worst case. compress2 at level 9 writes one zlib stream
// and reports its real length in n, and the string is cut to that length.
std::string Deflate(const std::string& in) {
  uLongf n = compressBound(in.size());
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size(), 9);
  out.resize(n);
  return out;
}

// Inflates in 64 KiB steps for as long as inflate returns Z_OK. Only a stream that really ends
// gives Z_STREAM_END, so the expectation makes truncated or corrupt data fail the test instead of
// returning a short result.
std::string Inflate(const std::string& in) {
  z_stream z{};
  inflateInit(&z);
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = in.size();
  int r;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (r == Z_OK);
  inflateEnd(&z);
  EXPECT_EQ(r, Z_STREAM_END);
  return out;
}

// Connects to the passive port the session announced, from a chosen source
// address.
qvplat::UniqueFd ConnectData(const std::string& reply, const char* from = "127.0.0.1") {
  // The port is p1*256+p2 from the 227 reply; for example, (127,0,0,1,195,80) gives 195*256+80 =
  // 50000. A reply in any other form gives an invalid descriptor.
  int a, b, c, d, p1, p2;
  if (std::sscanf(reply.c_str(), "227 Entering Passive Mode (%d,%d,%d,%d,%d,%d)", &a, &b, &c, &d, &p1, &p2) != 6)
    return qvplat::UniqueFd();
  qvplat::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in src{};
  src.sin_family = AF_INET;
  inet_pton(AF_INET, from, &src.sin_addr);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) return qvplat::UniqueFd();
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(static_cast<uint16_t>(p1 * 256 + p2));
  inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) return qvplat::UniqueFd();
  return fd;
}

// recv returns 0 when the peer closes and a negative value on error, so this waits until the
// server has finished its side of the connection.
std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  long n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, n);
  return out;
}

class FtpTransfer : public FtpFilesTest {
 protected:
  // ann has a read-write home plus three mappings: pub (read-write), small (read-write with a 1 MB
  // quota) and ro (read only).
  void SetUp() override {
    FtpFilesTest::SetUp();
    pub_ = Folder("pub");
    id_ = AddUser("ann", kRW, {Mapping("pub", pub_, kRW), Mapping("small", Folder("small"), kRW, 1),
                               Mapping("ro", Folder("ro"), QV_MAP_READ | QV_MAP_SUBFOLDERS)});
    s_ = LoggedOn(id_);
  }
  void TearDown() override {
    s_.reset();
    FtpFilesTest::TearDown();
  }
  // PASV and the client's data connection.
  qvplat::UniqueFd Passive() {
    FtpCmdPasv(*s_, nullptr);
    return ConnectData(s_->Last());
  }
  // Uploads bytes with the given command (the client closes its side when all
  // is sent); returns the replies of the command.
  std::vector<std::string> Put(void (*cmd)(IFtpSessionIO&, const char*), const char* path, const std::string& bytes,
                               const char* rest = nullptr) {
    // The order matters. PASV and connect come first, then REST, because PASV drops any offset.
    // The client thread sends while the command runs on this thread, half-closes so the server
    // sees end of file, and drains until the server closes. The thread is joined before data and
    // bytes go out of scope.
    qvplat::UniqueFd data = Passive();
    if (rest) FtpCmdRest(*s_, rest);
    std::thread client([&] {
      qvplat::SendAll(data.Get(), bytes.data(), bytes.size());
      ::shutdown(data.Get(), SHUT_WR);
      ReadAll(data.Get());
    });
    s_->replies.clear();
    cmd(*s_, path);
    client.join();
    return s_->replies;
  }
  std::pair<std::vector<std::string>, std::string> Get(const char* path, const char* rest = nullptr) {
    qvplat::UniqueFd data = Passive();
    if (rest) FtpCmdRest(*s_, rest);
    std::string got;
    // The reader thread collects everything the server sends until it closes the data connection.
    std::thread client([&] { got = ReadAll(data.Get()); });
    s_->replies.clear();
    FtpCmdRetr(*s_, path);
    client.join();
    return {s_->replies, got};
  }
  void Rest(const char* offset) { FtpCmdRest(*s_, offset); }

  std::string pub_;
  uint32_t id_ = 0;
  std::unique_ptr<TestSession> s_;
  const std::string k150 = "150 Opening BINARY mode data connection for file transfer.";
};

TEST_F(FtpTransfer, RestartOffsetsOfUploadsNeverLoseThePartialFile) {
  const std::string file = pub_ + "/f.bin";
  // The reply a completed transfer ends with.
  const std::string ok = s_->Slot(226, 12);
  struct Case {
    const char* what;
    std::string before;  // "" = no file
    const char* rest;    // null = no REST
    bool append;
    std::string sent;
    std::string reply;
    std::string after;
  };
  const std::string p300 = Pattern(300);
  // The cases cover these paths. A REST beyond the file's size is refused and leaves the file as
  // it was. A REST inside the file cuts it at the offset and writes the new bytes there, and APPE
  // after REST cuts too. An offset above 4 GiB is refused like any other one beyond the file.
  const Case cases[] = {
      {"STOR creates", "", nullptr, false, "abc", ok, "abc"},
      {"STOR replaces", "old content", nullptr, false, "new", ok, "new"},
      {"REST beyond the file refuses and keeps it", std::string(50, 'x'), "100", false, "zz",
       "550 seek over file size.", std::string(50, 'x')},
      {"REST cuts at the offset and writes on", p300, "10", false, "tail", ok, p300.substr(0, 10) + "tail"},
      {"REST at the size resumes", p300, "300", false, "more", ok, p300 + "more"},
      {"APPE after REST cuts and appends", p300, "100", true, "++", ok, p300.substr(0, 100) + "++"},
      {"APPE appends", "abc", nullptr, true, "def", ok, "abcdef"},
      {"APPE creates", "", nullptr, true, "new", ok, "new"},
      {"REST beyond 4 GiB refuses", "abc", "5000000000", true, "x", "550 seek over file size.", "abc"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(file);
    if (!c.before.empty()) WriteBytes(file, c.before);
    auto replies = Put(c.append ? FtpCmdAppe : FtpCmdStor, "/pub/f.bin", c.sent, c.rest);
    EXPECT_EQ(replies, (std::vector<std::string>{k150, c.reply})) << c.what;
    EXPECT_EQ(ReadBytes(file), c.after) << c.what;
    // Whatever the outcome, the restart offset is back to 0 after the transfer.
    EXPECT_EQ(s_->DataConn().Restart(), 0) << c.what << ": the offset serves one transfer";
  }
}

// Offsets parse as 64-bit: 5000000000 is kept, a non-number gives 0, an overflowing number
// saturates at INT64_MAX, and PASV clears whatever was set.
TEST_F(FtpTransfer, RestParsesSixtyFourBitOffsets) {
  Rest("5000000000");
  EXPECT_EQ(s_->Last(), "350 Restarting at 5000000000.");
  EXPECT_EQ(s_->DataConn().Restart(), 5000000000LL);
  Rest("x");
  EXPECT_EQ(s_->DataConn().Restart(), 0);
  Rest("99999999999999999999999");
  EXPECT_EQ(s_->DataConn().Restart(), INT64_MAX);
  Rest("12");
  FtpCmdPasv(*s_, nullptr);
  EXPECT_EQ(s_->DataConn().Restart(), 0) << "PASV drops the offset";
}

TEST_F(FtpTransfer, DownloadsWholeAndFromAnOffset) {
  const std::string big = Pattern(1000000);
  WriteBytes(pub_ + "/big.bin", big);
  WriteBytes(pub_ + "/small.txt", std::string(50, 's'));
  auto [replies, got] = Get("/pub/big.bin");
  EXPECT_EQ(replies, (std::vector<std::string>{k150, s_->Slot(226, 12)}));
  EXPECT_TRUE(got == big);
  // Offset 999990 of 1000000 bytes leaves the last 10. An offset of 100 past a 50-byte file sends
  // nothing, yet the download still completes with 226, unlike the refused upload case.
  std::tie(replies, got) = Get("/pub/big.bin", "999990");
  EXPECT_TRUE(got == big.substr(999990));
  std::tie(replies, got) = Get("/pub/small.txt", "100");
  EXPECT_EQ(replies, (std::vector<std::string>{k150, s_->Slot(226, 12)}));
  EXPECT_EQ(got, "");
  // A missing file and a folder both get the slot-13 550 with no 150 before it, so no transfer
  // starts.
  std::tie(replies, got) = Get("/pub/none.txt");
  EXPECT_EQ(replies, (std::vector<std::string>{s_->Slot(550, 13)}));
  std::tie(replies, got) = Get("/pub");
  EXPECT_EQ(replies, (std::vector<std::string>{s_->Slot(550, 13)})) << "a folder is no file";
}

TEST_F(FtpTransfer, CompressedModeRoundTripsAndRefusesBrokenStreams) {
  // In MODE Z a download must inflate back to the file, and an empty file sends zero bytes rather
  // than an empty stream. An upload is stored only if its stream reaches its end.
  s_->compressed = true;
  const std::string data = Pattern(300000) + std::string(300000, 'a');
  WriteBytes(pub_ + "/z.bin", data);
  WriteBytes(pub_ + "/empty.bin", "");
  auto [replies, got] = Get("/pub/z.bin");
  EXPECT_EQ(replies.back(), s_->Slot(226, 12));
  EXPECT_TRUE(Inflate(got) == data);
  std::tie(replies, got) = Get("/pub/empty.bin");
  EXPECT_EQ(replies.back(), s_->Slot(226, 12));
  EXPECT_EQ(got, "") << "an empty file sends nothing";

  EXPECT_EQ(Put(FtpCmdStor, "/pub/up.bin", Deflate(data)), (std::vector<std::string>{k150, s_->Slot(226, 12)}));
  EXPECT_TRUE(ReadBytes(pub_ + "/up.bin") == data);

  std::string corrupt = Deflate(data);
  // Flipping two adjacent bytes in the middle of the stream breaks it.
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[corrupt.size() / 2 + 1] ^= 0x55;
  EXPECT_EQ(Put(FtpCmdStor, "/pub/bad.bin", corrupt),
            (std::vector<std::string>{k150, "550 uncompress error."}));
  std::string cut = Deflate(data);
  cut.resize(cut.size() / 2);
  EXPECT_EQ(Put(FtpCmdStor, "/pub/cut.bin", cut), (std::vector<std::string>{k150, "550 uncompress error."}))
      << "a stream that never ends is no complete upload";
}

// After a stretch of bytes that do not shrink, compressible bytes are deflated
// again, all in one valid stream.
TEST_F(FtpTransfer, CompressedModeStoresWhatDoesNotShrink) {
  s_->compressed = true;
  // 3 MiB of noise is followed by 3 MiB of 'a'. The 4.5 MiB bound holds only if the repeated part
  // is deflated after the noise.
  const size_t noisy = 3 << 20;
  const std::string data = Pattern(noisy) + std::string(noisy, 'a');
  WriteBytes(pub_ + "/mixed.bin", data);
  auto [replies, got] = Get("/pub/mixed.bin");
  EXPECT_EQ(replies.back(), s_->Slot(226, 12));
  EXPECT_TRUE(Inflate(got) == data);
  EXPECT_LT(got.size(), noisy + noisy / 2) << "the run of 'a' after the noise is deflated";
}

// A resumed transfer in either mode carries the file from the restart offset
// on: downloads send (deflated in MODE Z) the bytes from there, uploads cut
// the file there and append what arrives (inflated in MODE Z).
TEST_F(FtpTransfer, RestartOffsetsHoldInBothModes) {
  const std::string file = Pattern(300000) + std::string(100000, 'q');
  const std::string sent = Pattern(7777);
  struct Case {
    bool compressed;
    const char* rest;
  };
  // The offsets are 10 bytes before the end of 400000, just past 64 KiB (65537), 1, and exactly
  // the size (400000). The last one sends nothing, so the empty result is not inflated.
  const Case cases[] = {{false, "399990"}, {true, "399990"}, {true, "65537"}, {false, "1"}, {true, "400000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.compressed ? "MODE Z" : "MODE S") + " REST " + c.rest);
    s_->compressed = c.compressed;
    const size_t offset = std::stoul(c.rest);
    WriteBytes(pub_ + "/r.bin", file);
    auto [replies, got] = Get("/pub/r.bin", c.rest);
    EXPECT_EQ(replies, (std::vector<std::string>{k150, s_->Slot(226, 12)}));
    std::string bytes = c.compressed && !got.empty() ? Inflate(got) : got;
    EXPECT_TRUE(bytes == file.substr(offset)) << "got " << bytes.size() << " bytes";
    // The upload reuses the same offset: the file is cut there and the 7777 new bytes follow.
    auto put = Put(FtpCmdStor, "/pub/r.bin", c.compressed ? Deflate(sent) : sent, c.rest);
    EXPECT_EQ(put, (std::vector<std::string>{k150, s_->Slot(226, 12)}));
    EXPECT_TRUE(ReadBytes(pub_ + "/r.bin") == file.substr(0, offset) + sent);
  }
}

// What a transfer feeds, once it has its file open: the online entry and the
// user's day record count it at its start, so a transfer stopped half-way is
// counted as one; the module's file counters count those that ran to their
// end or were stopped, never those that failed.
TEST_F(FtpTransfer, TransfersCountAtTheirStart) {
  struct Counts {
    uint64_t onlineUp = 0, onlineDown = 0, dayUp = 0, dayDown = 0;
    int64_t moduleUp = 0, moduleDown = 0;
    bool operator==(const Counts&) const = default;
  };
  // Samples six counters: upload and download counts from the online entry (count1 and count2) and
  // from today's day record, and the module-wide ftp_up_files and ftp_dn_files.
  auto now = [&] {
    Counts c;
    tagOnlineInfo info{};
    s_->Service().Online().GetOnline(s_->OnlineId(), &info);
    c.onlineUp = info.count1;
    c.onlineDown = info.count2;
    tagTransDayInfo days[QVP_TRANS_DAYS] = {};
    service_->GetTransInfo(id_, days);
    for (const tagTransDayInfo& d : days) {
      if (d.date != 20261214) continue;
      c.dayUp += d.uploadCount;
      c.dayDown += d.downloadCount;
    }
    c.moduleUp = ftp_up_files;
    c.moduleDown = ftp_dn_files;
    return c;
  };
  WriteBytes(pub_ + "/c.bin", Pattern(5000));
  struct Case {
    const char* what;
    std::function<void()> run;
    Counts delta;
  };
  // The quota-stopped upload moves the online and day counts but not the module's, because it
  // failed. The upload refused by rights and the download of a missing file are stopped before any
  // file opens, so they move nothing.
  const Case cases[] = {
      {"a whole download", [&] { Get("/pub/c.bin"); }, {0, 1, 0, 1, 0, 1}},
      {"a whole upload", [&] { Put(FtpCmdStor, "/pub/u.bin", "abc"); }, {1, 0, 1, 0, 1, 0}},
      {"an upload stopped by the quota", [&] { Put(FtpCmdStor, "/small/q.bin", Pattern(3 * 1048576)); },
       {1, 0, 1, 0, 0, 0}},
      {"an upload refused before it began", [&] { Put(FtpCmdStor, "/ro/x.bin", "abc"); }, {}},
      {"a download of nothing", [&] { Get("/pub/none.bin"); }, {}},
  };
  for (const Case& c : cases) {
    Counts before = now();
    c.run();
    Counts after = now();
    // Each delta is after minus before for one counter, so counts left from the earlier cases
    // cancel out.
    Counts delta{after.onlineUp - before.onlineUp,     after.onlineDown - before.onlineDown,
                 after.dayUp - before.dayUp,           after.dayDown - before.dayDown,
                 after.moduleUp - before.moduleUp,     after.moduleDown - before.moduleDown};
    EXPECT_TRUE(delta == c.delta) << c.what << ": online " << delta.onlineUp << "/" << delta.onlineDown << " day "
                                  << delta.dayUp << "/" << delta.dayDown << " module " << delta.moduleUp << "/"
                                  << delta.moduleDown;
  }
}

TEST_F(FtpTransfer, QuotaCountsWhatTheUploadHasWritten) {
  // The folder monitor is off in this process: the folder reads 0 and only
  // this upload's own bytes count against the 1 MB.
  // However the bytes arrive (each size below is another race between the
  // sending and the receiving side), the upload stops at the first 64 KiB
  // part that would reach the quota, never earlier.
  for (size_t mib : {2, 3, 5}) {
    // Each size is tried separately, and the file left by the previous size is replaced.
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    int64_t filesBefore = ftp_up_files;
    auto replies = Put(FtpCmdStor, "/small/x.bin", Pattern(mib * 1048576));
    EXPECT_EQ(replies, (std::vector<std::string>{k150, "550 over max quota."}));
    // The written size lies in [1048576 − 65536, 1048576). The 64 KiB part that would reach the
    // quota is not written, so the file falls short by at most one part.
    EXPECT_LT(std::filesystem::file_size(root_ / "small/x.bin"), 1048576u);
    EXPECT_GE(std::filesystem::file_size(root_ / "small/x.bin"), 1048576u - 65536u);
    EXPECT_EQ(ftp_up_files, filesBefore) << "a refused upload is not counted";
  }
  // With the monitor off, only the upload's own bytes count, so 1000 bytes still fit after the
  // refusals.
  EXPECT_EQ(Put(FtpCmdStor, "/small/y.bin", Pattern(1000)).back(), s_->Slot(226, 12));
}

// With the folder monitor running, what earlier uploads wrote counts at once,
// also where they rewrote a file in place, which moves no folder's time.
TEST_F(FtpTransfer, QuotaCountsWhatEarlierUploadsWroteInPlace) {
  std::filesystem::create_directories(root_ / "small/sub");
  WriteBytes(root_ / "small/sub/f.bin", "");
  // "quota=1;" starts the folder monitor. f.bin already exists, empty, before it starts.
  ASSERT_NE(QVFileInitialize("quota=1;"), 0);
  struct Step {
    const char* path;
    size_t bytes;
    bool refused;
  } steps[] = {
      {"/small/sub/f.bin", 600 * 1024, false},
      {"/small/sub/f.bin", 600 * 1024, true},
      {"/small/sub/g.bin", 600 * 1024, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.path);
    auto replies = Put(FtpCmdAppe, step.path, Pattern(step.bytes));
    EXPECT_EQ(replies.back(), step.refused ? "550 over max quota." : s_->Slot(226, 12));
  }
  EXPECT_LT(std::filesystem::file_size(root_ / "small/sub/f.bin"), 1048576u);
  // Stops the monitor started above, so later tests run without it.
  QVFileRelease();
}

TEST_F(FtpTransfer, RightsAndMissingDataConnections) {
  // Without a write right on ro, STOR is refused with slot 10 before any 150 and no file is
  // created.
  EXPECT_EQ(Put(FtpCmdStor, "/ro/x.bin", "abc"), (std::vector<std::string>{s_->Slot(550, 10)}));
  EXPECT_FALSE(std::filesystem::exists(root_ / "ro/x.bin"));
  WriteBytes(pub_ + "/a.txt", "a");
  // After Reset there is no passive port, so RETR sends its 150 and then 425.
  s_->DataConn().Reset();
  s_->replies.clear();
  FtpCmdRetr(*s_, "/pub/a.txt");
  EXPECT_EQ(s_->replies, (std::vector<std::string>{k150, "425 Can't open data connection."}));
  s_->replies.clear();
  FtpCmdPasv(*s_, nullptr);
  // A PASV with no client leaves the connection listening, and Wait(50) times out.
  ASSERT_TRUE(s_->DataConn().GetState() == CFtpDataConn::kListening);
  EXPECT_FALSE(s_->DataConn().Wait(50)) << "nobody connected";
}

TEST_F(FtpTransfer, DataConnectionsFromAnotherAddressAreClosed) {
  FtpCmdPasv(*s_, nullptr);
  std::string pasv = s_->Last();
  qvplat::UniqueFd stranger = ConnectData(pasv, "127.0.0.2");
  ASSERT_TRUE(stranger.Valid());
  EXPECT_FALSE(s_->DataConn().Wait(200));
  EXPECT_EQ(ReadAll(stranger.Get()), "") << "the stranger is closed";
  EXPECT_EQ(s_->DataConn().GetState(), CFtpDataConn::kListening) << "and the wait goes on";
  WriteBytes(pub_ + "/a.txt", "payload");
  qvplat::UniqueFd client = ConnectData(pasv);
  std::string got;
  std::thread reader([&] { got = ReadAll(client.Get()); });
  FtpCmdRetr(*s_, "/pub/a.txt");
  reader.join();
  EXPECT_EQ(got, "payload");
}

TEST_F(FtpTransfer, AbortedTransfersAnswer426AndCountAsStopped) {
  qvplat::UniqueFd data = Passive();
  int64_t filesBefore = ftp_up_files;
  // The client sends 1000 bytes, waits 100 ms so the upload is under way, and writes ABOR on the
  // control connection. The transfer must consume the ABOR itself and answer 426 then 226, and the
  // upload counts as stopped.
  std::thread client([&] {
    std::string chunk(1000, 'x');
    qvplat::SendAll(data.Get(), chunk.data(), chunk.size());
    qvplat::SleepMs(100);
    qvplat::SendAll(s_->Client(), "ABOR\r\n", 6);
    ReadAll(data.Get());
  });
  s_->replies.clear();
  FtpCmdStor(*s_, "/pub/ab.bin");
  client.join();
  EXPECT_EQ(s_->replies, (std::vector<std::string>{k150, "426 connection closed; transfer aborted.",
                                                   "226 ABOR command successful."}));
  EXPECT_EQ(ftp_up_files, filesBefore + 1) << "a stopped transfer counts";
  EXPECT_EQ(s_->Pending(), "") << "the ABOR was taken by the transfer";

  // An account deleted while it downloads stops the transfer.
  WriteBytes(pub_ + "/d.bin", Pattern(100000));
  // The file is resolved and the data connection accepted before the account is deleted. Download
  // then ends kAborted without the client having asked for it.
  ASSERT_EQ(s_->VirtualFS().Resolve("/pub/d.bin"), 0);
  qvplat::UniqueFd data2 = Passive();
  ASSERT_TRUE(s_->DataConn().Wait(2000));
  ASSERT_EQ(service_->DelAccount(id_, 0, "admin"), 0u);
  FtpBeneath source;
  ASSERT_TRUE(source.Open(s_->VirtualFS().InForce()));
  EXPECT_EQ(s_->DataConn().Download(source, pub_ + "/d.bin"), FtpTransferEnd::kAborted);
  EXPECT_FALSE(s_->DataConn().AbortedByClient());

  // A control connection lost during an upload ends it as a failure too.
  s_->userId = AddUser("cy", kRW, {Mapping("pub", pub_, kRW)});
  s_->VirtualFS().Logon(s_->userId);
  qvplat::UniqueFd data3 = Passive();
  filesBefore = ftp_up_files;
  std::thread lost([&] {
    std::string chunk(1000, 'y');
    qvplat::SendAll(data3.Get(), chunk.data(), chunk.size());
    qvplat::SleepMs(100);
    // Closing the client end of the control connection mid-upload gives only the 426, with no 226,
    // yet the upload still counts once.
    s_->CloseClient();
    ReadAll(data3.Get());
  });
  s_->replies.clear();
  FtpCmdStor(*s_, "/pub/lost.bin");
  lost.join();
  EXPECT_EQ(s_->replies, (std::vector<std::string>{k150, "426 connection closed; transfer aborted."}));
  EXPECT_EQ(ftp_up_files, filesBefore + 1);
}

}  // namespace
