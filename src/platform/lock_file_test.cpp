// Processes racing for one lock file: never two inside at once, whether the
// one before let go of the lock or ended holding it.
#include "platform/lock_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "support/fixture.h"

namespace {

#ifndef _WIN32
enum taker_end { let_go, end_holding };

// Exit codes of a taker.
constexpr int taker_inside = 0;
constexpr int taker_held_off = 1;
constexpr int taker_failed = 2;
constexpr int taker_found_another_inside = 99;

// A process that waits for the pipe `start` to close, takes the lock, marks
// itself inside with a file that only one process can create, and leaves.
pid_t start_taker(const std::string& lock, const std::string& inside, const int start[2],
                  int wait_seconds, taker_end end) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  ::close(start[1]);
  char byte;
  while (::read(start[0], &byte, 1) > 0) {
  }
  lock_attempt a = take_lock_file(lock, wait_seconds);
  if (a.outcome == lock_outcome::held) _exit(taker_held_off);
  if (a.outcome != lock_outcome::taken) _exit(taker_failed);
  int mark = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (mark < 0) _exit(taker_found_another_inside);
  usleep(2000);
  ::close(mark);
  unlink(inside.c_str());
  // Ending without a word stands for a run killed while it held the lock.
  if (end == let_go) release_lock_file();
  _exit(taker_inside);
}

// Runs `takers` takers at once on a lock file that names a process no
// longer running, as a killed run leaves it; returns their exit codes.
std::vector<int> race_once(const std::string& lock, const std::string& inside, int takers,
                           int wait_seconds) {
  write_file(lock, "999999\n");
  int start[2];
  if (pipe(start) != 0) throw std::runtime_error("pipe failed");
  for (int t = 0; t < takers; ++t) {
    if (start_taker(lock, inside, start, wait_seconds, t % 2 ? end_holding : let_go) < 0)
      throw std::runtime_error("fork failed");
  }
  ::close(start[0]);
  ::close(start[1]);
  std::vector<int> ends;
  // Reaped as they end, so that none is left as a zombie that seems to run.
  for (int left = takers; left > 0; --left) {
    int status = 0;
    if (waitpid(-1, &status, 0) < 0) throw std::runtime_error("waitpid failed");
    ends.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : taker_failed);
  }
  return ends;
}
#endif

TEST(LockFileRace, NeverTwoInsideAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "the racing takers are forked processes (fork), which Windows does not have";
#else
  temp_dir dir;
  const std::string lock = dir / "race.lck";
  const std::string inside = dir / "inside";
  // Without a wait every taker tries once, all at the same moment.
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int in = 0;
    for (int e : race_once(lock, inside, 6, 0)) {
      ASSERT_NE(e, taker_found_another_inside);
      ASSERT_NE(e, taker_failed);
      in += e == taker_inside;
    }
    ASSERT_GE(in, 1);
  }
  // Waiting takers all come in, one after another.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("waiting round " + std::to_string(round));
    for (int e : race_once(lock, inside, 3, 30)) ASSERT_EQ(e, taker_inside);
  }
  std::string left = read_file(lock);
  EXPECT_TRUE(left.empty() || left == std::to_string(std::stol(left)) + "\n") << left;
#endif
}

}  // namespace
