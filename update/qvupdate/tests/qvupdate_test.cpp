// The updater program against stand-in programs running from a temporary
// install folder: what it stops, what it installs, how it starts them again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/processes.h"
#include "platform/system_info.h"
#include "temp_folder.h"
#include "test_io.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// One line of a stand-in's started.log: its process id and its arguments.
struct Start {
  int pid = 0;
  std::vector<std::string> args;
};

std::vector<Start> Starts(const std::string& folder) {
  std::vector<Start> out;
  std::istringstream in(ReadAll(folder + "started.log"));
  for (std::string line; std::getline(in, line);) {
    Start s;
    std::istringstream fields(line);
    std::string field;
    std::getline(fields, field, '|');
    s.pid = std::atoi(field.c_str());
    while (std::getline(fields, field, '|')) s.args.push_back(field);
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> Args(std::initializer_list<const char*> a) { return {a.begin(), a.end()}; }

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = tmp_ / "inst/";
    fs::create_directories(inst_ + "update");
    Settings(5000);
    ::setenv("QORSYS_HOME", inst_.c_str(), 1);
    Sh(std::string(QVU_SIGN_TOOL) + " keygen " + Quote(tmp_ / "good.key") + " " + Quote(inst_ + "config/update_sign.pub"));
    Install(inst_ + "qordaemon");
    Write(inst_ + "libqvtest.so", "old library");
  }
  void TearDown() override {
    for (const std::string& folder : folders_)
      for (const Start& s : Starts(folder)) {
        qvplat::ProcessHandle h;
        // Only a stand-in of that folder: the id may have been reused since.
        if (h.Open(s.pid) && h.Executable().rfind(folder, 0) == 0) qvplat::StopProcess(h, 200, 2000);
      }
    ::unsetenv("QORSYS_HOME");
  }

  // Short bounds; a loaded machine may still need seconds to end a process after SIGTERM.
  void Settings(int termWaitMs) {
    Write(inst_ + "config/settings.ini",
          "[update]\nexit_wait_ms=50\nexit_wait_step_ms=0\nterm_wait_ms=" + std::to_string(termWaitMs) +
              "\nkill_wait_ms=5000\ninstall_delay_ms=0\nservice_attempts=2\nservice_pause_ms=10\n"
              "[service]\nsystemctl=" + tmp_ / "systemctl" + "\nsystemd_runtime=" + tmp_ / "systemd" + "\n");
  }
  void Sh(const std::string& cmd) {
    int status = 0;
    Shell(cmd, &status);
    ASSERT_EQ(status, 0) << cmd;
  }
  // The stand-in copied to path; its folder is remembered for the clean-up.
  void Install(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(QVU_STANDIN, path, fs::copy_options::overwrite_existing);
    folders_.insert(fs::path(path).parent_path().string() + "/");
  }
  // Starts a stand-in and waits until it has written its line.
  int Run(const std::string& path) {
    std::string folder = fs::path(path).parent_path().string() + "/";
    size_t before = Starts(folder).size();
    int pid = qvplat::SpawnDetached(path, {fs::path(path).filename().string()});
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(AwaitStarts(folder, before + 1));
    return pid;
  }
  bool AwaitStarts(const std::string& folder, size_t count) {
    uint64_t until = qvplat::MonotonicMs() + 10000;
    while (Starts(folder).size() < count && qvplat::MonotonicMs() < until) qvplat::SleepMs(10);
    return Starts(folder).size() >= count;
  }
  bool Alive(int pid) {
    qvplat::ProcessHandle h;
    return h.Open(pid) && !h.WaitEnd(0);
  }
  // Runs the updater to its end. Its output goes to a file, so that the
  // programs it starts hold no pipe of the test's runner open.
  int RunUpdater(const std::vector<std::string>& words) {
    std::string cmd = Quote(QVU_UPDATER);
    for (const std::string& w : words) cmd += " " + Quote(w);
    int status = 0;
    Shell(cmd + " </dev/null >>" + Quote(tmp_ / "updater.out") + " 2>&1", &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A package in update/, signed with key ("" for none).
  void Package(const std::string& name, const std::vector<std::string>& entries, const std::string& key = "good.key") {
    std::string cmd = std::string("/usr/bin/python3 ") + QVU_MAKE_PACKAGE + " " + Quote(inst_ + "update/" + name);
    for (const std::string& e : entries) cmd += " " + Quote(e);
    Sh(cmd);
    if (!key.empty()) Sh(std::string(QVU_SIGN_TOOL) + " sign " + Quote(tmp_ / key) + " " + Quote(inst_ + "update/" + name));
  }
  // A new version of the stand-in: the same program with a mark after its end.
  std::string NewProgram() {
    std::string path = tmp_ / "new/qordaemon";
    fs::create_directories(tmp_ / "new");
    fs::copy_file(QVU_STANDIN, path, fs::copy_options::overwrite_existing);
    std::ofstream(path, std::ios::app | std::ios::binary) << "version-2";
    return path;
  }
  std::string Log() { return ReadAll(inst_ + "update/qvupdate.log"); }

  TempFolder tmp_;
  std::string inst_;
  std::set<std::string> folders_;
};

TEST_F(Updater, EndsOnlyTheProgramOfThisFolderAndRestartsIt) {
  Install(tmp_ / "other/qordaemon");   // the same name in another folder
  Install(inst_ + "qorclient");        // another program of this folder
  int daemon = Run(inst_ + "qordaemon");
  int elsewhere = Run(tmp_ / "other/qordaemon");
  int client = Run(inst_ + "qorclient");

  EXPECT_EQ(RunUpdater(Args({"clt", "qordaemon"})), 0);
  EXPECT_FALSE(Alive(daemon));
  EXPECT_TRUE(Alive(elsewhere));
  EXPECT_TRUE(Alive(client));
  ASSERT_TRUE(AwaitStarts(inst_, 3));
  std::vector<Start> starts = Starts(inst_);
  // Lines: the daemon, the client, then the daemon started again by the updater.
  const Start& again = starts.back();
  EXPECT_NE(again.pid, daemon);
  EXPECT_EQ(again.args, Args({"-noupdate"}));
  EXPECT_TRUE(Alive(again.pid));
  EXPECT_NE(Log().find("ended after SIGTERM"), std::string::npos) << Log();
}

TEST_F(Updater, AProcessOfAnotherUserIsLeftAlone) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root and setpriv to run as nobody";
  // nobody must reach the program and write its log line.
  fs::permissions(tmp_.Path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(inst_, fs::perms::all);
  size_t before = Starts(inst_).size();
  int pid = qvplat::SpawnDetached("/usr/bin/setpriv", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                       inst_ + "qordaemon"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(AwaitStarts(inst_, before + 1));
  int other = Starts(inst_).back().pid;

  EXPECT_EQ(RunUpdater(Args({"clt", "qordaemon"})), 0);
  EXPECT_TRUE(Alive(other));
  EXPECT_EQ(Log().find("process " + std::to_string(other)), std::string::npos) << Log();
}

TEST_F(Updater, AProgramThatIgnoresTermIsKilled) {
  Settings(300);
  Write(inst_ + "ignore_term", "");
  int daemon = Run(inst_ + "qordaemon");
  EXPECT_EQ(RunUpdater(Args({"clt", "qordaemon", "x y", "--z"})), 0);
  EXPECT_FALSE(Alive(daemon));
  EXPECT_NE(Log().find("ignored SIGTERM and was killed"), std::string::npos) << Log();
  ASSERT_TRUE(AwaitStarts(inst_, 2));
  // Further words are passed on one by one, blanks and all.
  EXPECT_EQ(Starts(inst_).back().args, Args({"-noupdate", "x y", "--z"}));
}

TEST_F(Updater, SignedServerPackageInstallsProgramAndLibraries) {
  int old = Run(inst_ + "qordaemon");
  std::string program = NewProgram();
  // Files that already have the entries' time to the minute (the package's is
  // 10:20:30): only the one that also holds the same bytes is left alone.
  struct Local {
    const char* name;
    const char* text;     // before the install
    const char* entry;    // the package's
  } locals[] = {
      {"same.txt", "from package", "from package"},
      {"same_size.txt", "old bytes!!!", "from package"},
      {"other_size.txt", "old", "from package"},
  };
  std::vector<std::string> entries = {"qordaemon@" + program, "libqvtest.so=new library", "sub/libmore.so=more",
                                      "trace.out=skipped"};
  for (const Local& l : locals) {
    Write(inst_ + l.name, l.text);
    Sh("touch -d '2024-03-05 10:20:59' " + Quote(inst_ + l.name));
    entries.push_back(std::string(l.name) + "=" + l.entry);
  }
  Package("srv00000001.zip", {"x=1"});
  Package("srv00000002new.zip", entries);

  EXPECT_EQ(RunUpdater(Args({"srv", "qordaemon", "qordaemon"})), 0);
  EXPECT_FALSE(Alive(old));
  EXPECT_EQ(ReadAll(inst_ + "qordaemon"), ReadAll(program));
  EXPECT_EQ(ReadAll(inst_ + "libqvtest.so"), "new library");
  EXPECT_EQ(ReadAll(inst_ + "sub/libmore.so"), "more");
  for (const Local& l : locals) {
    EXPECT_EQ(ReadAll(inst_ + l.name), l.entry) << l.name;
    struct stat st {};
    ASSERT_EQ(stat((inst_ + l.name).c_str(), &st), 0);
    // Left alone keeps the local time; written takes the entry's.
    EXPECT_EQ(st.st_mtime % 60, std::strcmp(l.text, l.entry) == 0 ? 59 : 30) << l.name;
  }
  EXPECT_FALSE(fs::exists(inst_ + "trace.out"));
  EXPECT_TRUE(fs::exists(inst_ + "update/srv00000002.zip"));
  EXPECT_FALSE(fs::exists(inst_ + "update/srv00000002new.zip"));

  // Without systemd the new program itself is started, with the service name passed on.
  ASSERT_TRUE(AwaitStarts(inst_, 2));
  Start again = Starts(inst_).back();
  EXPECT_EQ(again.args, Args({"-noupdate", "qordaemon"}));
  qvplat::ProcessHandle h;
  ASSERT_TRUE(h.Open(again.pid));
  bool replaced = true;
  EXPECT_EQ(h.Executable(&replaced), inst_ + "qordaemon");
  EXPECT_FALSE(replaced);  // it runs the installed file, not the old one
}

TEST_F(Updater, AConsolePackageEndsEveryRunningCopyAndStartsOneAgain) {
  Install(inst_ + "qoradmin");
  int first = Run(inst_ + "qoradmin");
  int second = Run(inst_ + "qoradmin");
  Package("clt00000004new.zip", {"language/chs.lng=[main]", "trace.out=kept in client mode"});
  EXPECT_EQ(RunUpdater(Args({"clt", "qoradmin"})), 0);
  EXPECT_FALSE(Alive(first));
  EXPECT_FALSE(Alive(second));
  EXPECT_EQ(ReadAll(inst_ + "language/chs.lng"), "[main]");
  EXPECT_EQ(ReadAll(inst_ + "trace.out"), "kept in client mode");
  EXPECT_TRUE(fs::exists(inst_ + "update/clt00000004.zip"));
  ASSERT_TRUE(AwaitStarts(inst_, 3));
  EXPECT_EQ(Starts(inst_).back().args, Args({"-noupdate"}));
}

// A package that cannot be installed leaves the old files, is moved aside and
// logged, and the old program starts again; a second run finds nothing to do.
TEST_F(Updater, BadServerPackagesAreRejectedWithoutALoop) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    std::string key;
  };
  Sh(std::string(QVU_SIGN_TOOL) + " keygen " + Quote(tmp_ / "other.key") + " " + Quote(tmp_ / "other.pub"));
  fs::create_directories(inst_ + "data");  // an entry "data" cannot replace this folder
  const std::vector<Case> cases = {
      {"unsigned", {"libqvtest.so=new library"}, ""},
      {"signed with another key", {"libqvtest.so=new library"}, "other.key"},
      {"an entry cannot be written", {"libqvtest.so=new library", "data=file over a folder"}, "good.key"},
  };
  long number = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char name[32];
    std::snprintf(name, sizeof name, "srv%08ldnew.zip", number++);
    size_t before = Starts(inst_).size();
    int old = Run(inst_ + "qordaemon");
    Package(name, c.entries, c.key);

    EXPECT_EQ(RunUpdater(Args({"srv", "qordaemon", "qordaemon"})), 0);
    EXPECT_FALSE(Alive(old));
    EXPECT_EQ(ReadAll(inst_ + "libqvtest.so"), "old library");
    for (const auto& e : fs::directory_iterator(inst_))
      EXPECT_EQ(e.path().filename().string().find(".qvupd~"), std::string::npos) << e.path();
    EXPECT_TRUE(fs::is_directory(inst_ + "data"));
    EXPECT_FALSE(fs::exists(inst_ + "update/" + std::string(name)));
    EXPECT_TRUE(fs::exists(inst_ + "update/rejected/" + std::string(name)));
    ASSERT_TRUE(AwaitStarts(inst_, before + 2));
    EXPECT_EQ(Starts(inst_).back().args, Args({"-noupdate", "qordaemon"}));

    // The restarted program hands over again: nothing is pending, nothing loops.
    int restarted = Starts(inst_).back().pid;
    EXPECT_EQ(RunUpdater(Args({"srv", "qordaemon", "qordaemon"})), 0);
    EXPECT_FALSE(Alive(restarted));
    ASSERT_TRUE(AwaitStarts(inst_, before + 3));
    EXPECT_EQ(ReadAll(inst_ + "libqvtest.so"), "old library");
    qvplat::ProcessHandle h;
    if (h.Open(Starts(inst_).back().pid)) qvplat::StopProcess(h, 1000, 1000);
  }
  EXPECT_NE(Log().find("moved to update/rejected/"), std::string::npos) << Log();
}

TEST_F(Updater, AServiceIsRestartedThroughSystemd) {
  // A stand-in systemctl that records its words and answers with the status in a file.
  Write(tmp_ / "systemctl", "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$*\" >> \"$d/calls\"\nexit $(cat \"$d/status\")\n");
  fs::permissions(tmp_ / "systemctl", fs::perms::owner_all);
  fs::create_directories(tmp_ / "systemd");
  Write(tmp_ / "status", "0");
  int old = Run(inst_ + "qordaemon");
  EXPECT_EQ(RunUpdater(Args({"SRV", "qordaemon", "qordaemon"})), 0);
  EXPECT_FALSE(Alive(old));
  EXPECT_EQ(ReadAll(tmp_ / "calls"), "--quiet is-enabled -- qordaemon\nrestart -- qordaemon\n");
  EXPECT_EQ(Starts(inst_).size(), 1u);  // systemd starts it, not the updater

  // A service that does not start: the bounded attempts, then the program itself.
  Write(tmp_ / "calls", "");
  Write(tmp_ / "systemctl", "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$*\" >> \"$d/calls\"\n[ \"$1\" = restart ] && exit 1\nexit 0\n");
  EXPECT_EQ(RunUpdater(Args({"srv", "qordaemon", "qordaemon"})), 0);
  EXPECT_EQ(ReadAll(tmp_ / "calls"),
            "--quiet is-enabled -- qordaemon\nrestart -- qordaemon\nrestart -- qordaemon\n");
  ASSERT_TRUE(AwaitStarts(inst_, 2));
  EXPECT_EQ(Starts(inst_).back().args, Args({"-noupdate", "qordaemon"}));
}

TEST_F(Updater, RequestsThatNameNothingSafeDoNothing) {
  int daemon = Run(inst_ + "qordaemon");
  for (const auto& words : {Args({}), Args({"clt"}), Args({"clt", "../inst/qordaemon"}), Args({"clt", inst_.c_str()}),
                            Args({"clt", ".."})}) {
    EXPECT_EQ(RunUpdater(words), 0);
  }
  EXPECT_TRUE(Alive(daemon));
  EXPECT_EQ(Starts(inst_).size(), 1u);
}

}  // namespace
