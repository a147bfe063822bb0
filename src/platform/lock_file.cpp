#include "platform/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/host_path.h"
#include "platform/path_failure.h"

namespace {

// Built before the lock is taken, so that a signal handler only needs unlink.
char held_path[4096];
volatile sig_atomic_t lock_held = 0;

constexpr int ended_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr long poll_interval_ns = 200'000'000;
constexpr time_t stale_unnumbered_seconds = 60;

void remove_on_signal(int sig) {
  if (lock_held) unlink(held_path);
  lock_held = 0;
  // SA_RESETHAND restored the default action; the signal is delivered again
  // once this handler returns.
  raise(sig);
}

void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : ended_signals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // nohup: keep ignoring it
    struct sigaction action {};
    action.sa_handler = remove_on_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

enum class holder_state { running, stale, unreadable, not_regular };

// What the existing lock file at `host` says; `holder` gets its number.
holder_state judge_lock(const std::string& host, long& holder, struct stat& seen) {
  holder = 0;
  int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return holder_state::unreadable;  // or gone meanwhile
  char text[32] = {};
  ssize_t n = -1;
  bool regular = fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode);
  if (regular) n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (!regular) return holder_state::not_regular;
  if (n < 0) return holder_state::unreadable;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  long pid = 0;
  for (; *p >= '0' && *p <= '9' && pid < 100'000'000; ++p) pid = pid * 10 + (*p - '0');
  if (pid > 0) {
    holder = pid;
    if (pid == getpid()) return holder_state::stale;  // an earlier process with this id
    // Never 0 or negative: those would ask about groups of processes.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return holder_state::running;
    return holder_state::stale;
  }
  // No number yet: a holder may be writing it, unless it has not for long.
  return time(nullptr) - seen.st_mtime > stale_unnumbered_seconds ? holder_state::stale
                                                                  : holder_state::running;
}

// Removes the stale lock file judged as `seen`, unless another process has
// replaced it meanwhile.
bool remove_stale(const std::string& host, const struct stat& seen) {
  struct stat now {};
  return ::stat(host.c_str(), &now) == 0 && now.st_ino == seen.st_ino &&
         now.st_dev == seen.st_dev && unlink(host.c_str()) == 0;
}

// Creates the lock file with this process's id; `error` gets errno on failure.
bool create_lock(const std::string& host, int& error) {
  if (host.size() >= sizeof held_path) {
    error = ENAMETOOLONG;
    return false;
  }
  std::memcpy(held_path, host.c_str(), host.size() + 1);
  install_signal_handlers();
  // A signal between the creation and lock_held would leave the file behind.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : ended_signals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
  int fd = ::open(held_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    lock_held = 1;
    char text[24];
    int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    bool ok = ::write(fd, text, static_cast<std::size_t>(n)) == n;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
      error = errno ? errno : EIO;
      unlink(held_path);
      lock_held = 0;
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return lock_held;
}

double seconds_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

lock_attempt take_lock_file(std::string_view dos_path, int wait_seconds) {
  double deadline = seconds_now() + wait_seconds;
  bool took_over = false;
  long holder = 0;
  for (;;) {
    std::string host;
    if (!resolve_host_path(dos_path, host, true)) return {lock_outcome::cannot_create, 0, ENOENT};
    int error = 0;
    if (create_lock(host, error)) {
      return {took_over ? lock_outcome::taken_over : lock_outcome::taken, holder, 0};
    }
    if (error != EEXIST) {
      record_host_failure(host, error);
      return {lock_outcome::cannot_create, 0, error};
    }
    struct stat seen {};
    holder_state state = judge_lock(host, holder, seen);
    if (state == holder_state::not_regular) {
      record_host_reason(host, "not a regular file");
      return {lock_outcome::cannot_create, 0, EEXIST};
    }
    if (state == holder_state::stale && remove_stale(host, seen)) {
      took_over = true;
      continue;
    }
    took_over = false;
    double left = deadline - seconds_now();
    if (left <= 0) return {lock_outcome::held, holder, 0};
    timespec nap{0, left < 0.2 ? static_cast<long>(left * 1e9) : poll_interval_ns};
    nanosleep(&nap, nullptr);
  }
}

void release_lock_file() {
  if (!lock_held) return;
  unlink(held_path);
  lock_held = 0;
}
