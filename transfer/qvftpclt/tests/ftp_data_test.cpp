// MODE Z: what goes on the wire inflates to the file whole, also when the
// stream switches between stored blocks and compression mid-file, and one
// client's streams serve transfer after transfer whatever the last one left.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ftp_data.h"

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::string Text(size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + " of a plain text report\n";
  s.resize(n);
  return s;
}

std::string Inflate(const std::string& packed) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  std::string out;
  std::vector<char> buf(1 << 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

std::string Deflate(const std::string& data) {
  std::vector<Bytef> packed(compressBound(data.size()));
  uLongf n = packed.size();
  EXPECT_EQ(compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(data.data()), data.size(), 6), Z_OK);
  return std::string(reinterpret_cast<const char*>(packed.data()), n);
}

// Sends data through the streams in MODE Z; what arrived on the other end.
std::string SendCompressed(FtpDataStreams& streams, const std::string& data) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string wire;
  std::thread reader([&] {
    char buf[1 << 16];
    ssize_t n;
    while ((n = ::read(fds[1], buf, sizeof buf)) > 0) wire.append(buf, static_cast<size_t>(n));
  });
  FtpDataLimits limits;
  limits.compressed = true;
  size_t at = 0;
  std::string error;
  FtpDataResult r = streams.Send(
      fds[0], limits,
      [&](char* buf, size_t room) {
        size_t n = std::min(room, data.size() - at);
        std::copy_n(data.data() + at, n, buf);
        at += n;
        return static_cast<long>(n);
      },
      &error);
  ::close(fds[0]);
  reader.join();
  ::close(fds[1]);
  EXPECT_EQ(r, FtpDataResult::kOk) << error;
  return wire;
}

TEST(FtpSendData, CompressedStreamsInflateToTheDataAndOnlyShrinkWhatShrinks) {
  const std::string random = RandomBytes(8 << 20, 1);
  const std::string text = Text(8 << 20);
  struct Case {
    const char* name;
    std::string data;
    double maxRatio;  // wire bytes / data bytes
  } cases[] = {
      {"empty", std::string(), 1e9},
      {"text", text, 0.25},
      // Data that does not shrink costs only the block headers.
      {"random", random, 1.001},
      // Stored blocks, then compression tried again after their run.
      {"random then text", random + text, 0.70},
  };
  FtpDataStreams streams;
  for (const Case& c : cases) {
    const std::string wire = SendCompressed(streams, c.data);
    EXPECT_EQ(Inflate(wire), c.data) << c.name;
    if (!c.data.empty()) {
      EXPECT_LE(static_cast<double>(wire.size()) / static_cast<double>(c.data.size()), c.maxRatio) << c.name;
    }
  }
}

// What the streams received in MODE Z from wire bytes followed by a close.
// run, when given, is the run state the transfer watches; the first block
// that arrives stops it, as a stop from another thread would.
FtpDataResult ReceiveCompressed(FtpDataStreams& streams, const std::string& wire, std::string* data,
                                std::atomic<int>* run = nullptr) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::thread writer([&] {
    EXPECT_EQ(::write(fds[1], wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
    ::close(fds[1]);
  });
  FtpDataLimits limits;
  limits.compressed = true;
  limits.runState = run;
  std::string error;
  data->clear();
  FtpDataResult r = streams.Receive(
      fds[0], limits,
      [&](const char* p, size_t n) {
        data->append(p, n);
        if (run) *run = 0;
        return true;
      },
      &error);
  writer.join();
  ::close(fds[0]);
  return r;
}

TEST(FtpDataStreams, EachTransferStartsAFreshStream) {
  const std::string text = Text(1 << 20);
  const std::string packed = Deflate(text);
  FtpDataStreams streams;
  // Sending: a file that ended in stored blocks leaves the next one compressed.
  EXPECT_EQ(Inflate(SendCompressed(streams, RandomBytes(1 << 20, 2))).size(), size_t{1} << 20);
  const std::string wire = SendCompressed(streams, text);
  EXPECT_TRUE(Inflate(wire) == text);
  EXPECT_LE(wire.size(), text.size() / 4);
  // Receiving: a stream cut short, then a whole one and another.
  std::string got;
  EXPECT_EQ(ReceiveCompressed(streams, packed.substr(0, packed.size() / 2), &got), FtpDataResult::kFailed);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ReceiveCompressed(streams, packed, &got), FtpDataResult::kOk) << i;
    EXPECT_TRUE(got == text) << i;
  }
}

TEST(FtpDataStreams, AStopEndsAReceiveWithinABlockOfTheInflatedData) {
  // 16 MiB of zeros cross as about 16 KB, a single receive of the wire.
  FtpDataStreams streams;
  std::atomic<int> run{1};
  std::string got;
  EXPECT_EQ(ReceiveCompressed(streams, Deflate(std::string(16 << 20, '\0')), &got, &run), FtpDataResult::kAborted);
  EXPECT_LE(got.size(), size_t{256} << 10);
}

}  // namespace
