// A stand-in for a program that the updater or the installer starts: it
// appends one line "pid|arg|arg..." to started.log beside its executable, then
// exits at once when exit_at_once is there, or runs until SIGTERM (which it
// ignores when ignore_term is there). Links nothing of the system, so a test
// can copy it into any folder.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;
void OnTerm(int) { g_stop = 1; }

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
  // It may outlive the test that started it: hold no pipe of the test's runner open.
  std::freopen("/dev/null", "r", stdin);
  std::freopen("/dev/null", "w", stdout);
  std::freopen("/dev/null", "w", stderr);
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 2;
  std::string folder(exe, static_cast<size_t>(n));
  folder.resize(folder.rfind('/') + 1);
  std::string line = std::to_string(getpid());
  for (int i = 1; i < argc; ++i) line += "|" + std::string(argv[i]);
  line += "\n";
  if (FILE* f = std::fopen((folder + "started.log").c_str(), "a")) {
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
  if (Exists(folder + "exit_at_once")) return 0;
  signal(SIGTERM, Exists(folder + "ignore_term") ? SIG_IGN : OnTerm);
  while (!g_stop) pause();
  return 0;
}
