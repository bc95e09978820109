#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_folder.h"

namespace {

// A second process must see the lock as taken, and a dead holder must free it.
TEST(InstanceLock, OneHolderAcrossProcessesAndFreedByExit) {
  TempFolder folder;
  std::string path = folder / "qordaemon.lock";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qvplat::InstanceLock lock;
    char c = static_cast<char>('0' + lock.TryAcquire(path.c_str()));
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, '1');

  qvplat::InstanceLock mine;
  EXPECT_EQ(mine.TryAcquire(path.c_str()), 0);
  EXPECT_FALSE(mine.Held());

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(mine.TryAcquire(path.c_str()), 1);
  // flock belongs to the open file: even this process's second opening is refused.
  qvplat::InstanceLock other;
  EXPECT_EQ(other.TryAcquire(path.c_str()), 0);
  mine.Release();
  EXPECT_EQ(other.TryAcquire(path.c_str()), 1);
  close(ready[0]);
  close(ready[1]);
}

TEST(InstanceLock, UnopenableFileIsAnError) {
  qvplat::InstanceLock lock;
  EXPECT_EQ(lock.TryAcquire("/nonexistent-folder-qv/x.lock"), -1);
}

}  // namespace
