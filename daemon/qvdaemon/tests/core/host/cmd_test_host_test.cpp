// The command test host as other tests use it: it starts in an empty install
// folder, says where it listens, serves logons on the TCP port and the pipe,
// runs the minute work on SIGUSR1 and stops in order on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core_test_env.h"
#include "frame_test_client.h"
#include "qvrecords/daemon_records.h"
#include "qvdaemon/system_module.h"
#include "qvmemory/fields.h"

extern char** environ;

namespace {
// Runs the test host binary as a child on the given folder, its standard output fed through a pipe
// that Line reads one line at a time.
class Host {
 public:
  explicit Host(const std::string& folder) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child gets only the write end as its standard output; the parent closes its copy after
    // the spawn, so a read sees end of file once the child exits instead of blocking.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string f = folder;
    char* argv[] = {const_cast<char*>(QVD_TEST_HOST), f.data(), const_cast<char*>("--port"),
                    const_cast<char*>("0"), nullptr};
    // On a failed spawn pid_ stays 0, which the destructor takes as no child to kill.
    if (posix_spawn(&pid_, QVD_TEST_HOST, &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~Host() {
    // A test that stops early leaves the child running, so it is killed and reaped here; Wait
    // zeroes pid_ so an already reaped child is left alone.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  // Empty on a closed pipe or end of file; a line longer than 511 bytes comes back in pieces.
  std::string Line() {
    char line[512] = {};
    if (!out_ || !fgets(line, sizeof line, out_)) return {};
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void Signal(int sig) { kill(pid_, sig); }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
};

std::string Logon() {
  tagLogonBlock b{};
  qvm::SetField(b.user, "admin");
  qvm::SetField(b.password, kQVDDefaultAdminPassword);
  // The block's raw bytes are the frame body, carrying the admin name and the built-in password.
  return std::string(reinterpret_cast<const char*>(&b), sizeof b);
}

TEST(CmdTestHost, ListensLogsOnRunsMinutesAndStops) {
  TempFolder root;
  Host host(root.Path());
  const std::string ready = host.Line();
  unsigned port = 0;
  char pipePath[256] = {};
  // The first line reads "ready <port> <pipe path>"; %255s keeps the path within its 256-byte
  // buffer.
  ASSERT_EQ(std::sscanf(ready.c_str(), "ready %u %255s", &port, pipePath), 2) << ready;
  ASSERT_NE(port, 0u);
  EXPECT_EQ(std::string(pipePath), root.Path() + "run/qorsys/query");
  EXPECT_TRUE(Exists(root / "config/system.ini"));

  TestFrameClient tcp, local;
  ASSERT_TRUE(tcp.ConnectTcp(static_cast<uint16_t>(port)));
  ASSERT_TRUE(local.ConnectLocal(pipePath));
  for (TestFrameClient* c : {&tcp, &local}) {
    TestReply r = c->Exchange(3001, Logon());
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.body.size(), 536u);
    uint32_t result;
    // The reply's first four bytes hold the result, copied out in host byte order.
    std::memcpy(&result, r.body.data(), 4);
    EXPECT_EQ(result, 0u);
  }

  host.Signal(SIGUSR1);
  EXPECT_EQ(host.Line(), "minute 1");
  host.Signal(SIGUSR1);
  EXPECT_EQ(host.Line(), "minute 2");
  // The logon of the minute before is on disk now.
  EXPECT_NE(ReadAll(root / "config/system/admin.ini").find("access=99991231|"), std::string::npos);

  host.Signal(SIGTERM);
  EXPECT_EQ(host.Line(), "stopped");
  const int status = host.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(tcp.ClosedByPeer());
  // The stop went in order, to its last log line.
  std::string log;
  // The system log may be spread over several files, so all of them are joined before the search.
  for (const auto& e : std::filesystem::directory_iterator(root / "loginfo/system")) log += ReadAll(e.path());
  EXPECT_NE(log.find("admin console created"), std::string::npos);
  EXPECT_NE(log.find("admin console shut down"), std::string::npos);
}
}  // namespace
