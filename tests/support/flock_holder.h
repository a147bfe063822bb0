#pragma once
// A shell script's side of the lock file: `flock PATH cat` from util-linux,
// holding the lock until its standard input ends; and a look at whether
// anyone holds the lock at all.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

inline const char* const flock_command_path = "/usr/bin/flock";

inline bool have_flock_command() {
  return access(flock_command_path, X_OK) == 0;
}

// True when no process holds an flock(2) lock on `path` (which must exist).
inline bool lock_is_free(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);  // lets go of the lock just taken
  return free;
}

struct flock_command {
  pid_t pid = -1;
  int input = -1;

  // Returns once the command holds the lock on `path` (up to 20 s).
  explicit flock_command(const std::string& path) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      dup2(p[0], 0);
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(flock_command_path, "flock", path.c_str(), "cat", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(p[0]);
    input = p[1];
    for (int i = 0; i < 2000; ++i) {
      if (access(path.c_str(), F_OK) == 0 && !lock_is_free(path)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    let_go();
    throw std::runtime_error("flock did not take " + path);
  }
  // Ends the command's input: it lets go of the lock and exits.
  void let_go() {
    if (pid < 0) return;
    ::close(input);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~flock_command() { let_go(); }
  flock_command(const flock_command&) = delete;
  flock_command& operator=(const flock_command&) = delete;
};
