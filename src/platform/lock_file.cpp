#include "platform/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/host_path.h"
#include "platform/path_failure.h"

namespace {

// Read by the signal handlers, which only need ftruncate on it.
volatile sig_atomic_t held_fd = -1;
volatile sig_atomic_t lock_held = 0;

constexpr int ended_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr long poll_interval_ns = 200'000'000;
constexpr int longest_pid_digits = 10;
constexpr off_t longest_lock_text = longest_pid_digits + 2;  // and CR LF

void empty_on_signal(int sig) {
  if (lock_held && ftruncate(held_fd, 0) != 0) {
    // Nothing more can be done here; the lock goes with the process anyway.
  }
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
    action.sa_handler = empty_on_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

struct lock_text {
  bool lock_form = false;
  long long holder = 0;  // 0 when the text names no process
};

// Empty, or a decimal process id with an optional LF or CR LF.
lock_text judge_text(std::string_view text) {
  std::size_t digits = 0;
  long long pid = 0;
  while (digits < text.size() && digits <= longest_pid_digits && text[digits] >= '0' &&
         text[digits] <= '9') {
    pid = pid * 10 + (text[digits] - '0');
    ++digits;
  }
  std::string_view rest = text.substr(digits);
  if (text.empty()) return {true, 0};
  if (digits == 0 || digits > longest_pid_digits) return {};
  if (rest.empty() || rest == "\n" || rest == "\r\n") return {true, pid};
  return {};
}

// Reads what the lock file open as `fd` holds; errno when it cannot be read.
int read_lock_text(int fd, lock_text& judged) {
  judged = {};
  struct stat seen {};
  if (fstat(fd, &seen) != 0) return errno;
  if (!S_ISREG(seen.st_mode) || seen.st_size > longest_lock_text) return 0;
  char text[longest_lock_text + 1];
  ssize_t n = pread(fd, text, sizeof text, 0);
  if (n < 0) return errno;
  judged = judge_text(std::string_view(text, static_cast<std::size_t>(n)));
  return 0;
}

// Whether the file at `host`, which could not be opened for the lock, may
// still be a lock file: a missing one may, and one this process may only
// read is judged by its text, so that what is no lock file is named so.
bool may_be_lock_file(const std::string& host) {
  struct stat seen {};
  if (::lstat(host.c_str(), &seen) != 0) return true;
  if (!S_ISREG(seen.st_mode)) return false;
  int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  lock_text judged;
  bool readable = read_lock_text(fd, judged) == 0;
  ::close(fd);
  return !readable || judged.lock_form;
}

// Opens the lock file at `host` for the lock and the process id, creating it
// when missing; -1 with `failed` set when it is refused or cannot be opened.
// Something that is not a regular file is refused before it is opened.
int open_lock(const std::string& host, lock_attempt& failed) {
  struct stat seen {};
  if (::lstat(host.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
    failed = {lock_outcome::not_lock_file, 0, 0};
    return -1;
  }
  int fd =
      ::open(host.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    int error = errno;
    if (!may_be_lock_file(host)) {
      failed = {lock_outcome::not_lock_file, 0, 0};
    } else {
      record_host_failure(host, error);
      failed = {lock_outcome::cannot_create, 0, error};
    }
    return -1;
  }
  lock_text judged;
  int error = read_lock_text(fd, judged);
  if (error != 0 || !judged.lock_form) {
    ::close(fd);
    if (error != 0) {
      record_host_failure(host, error);
      failed = {lock_outcome::cannot_create, 0, error};
    } else {
      failed = {lock_outcome::not_lock_file, 0, 0};
    }
    return -1;
  }
  return fd;
}

// Whether `host` still names the file open as `fd`: a waiter on a file
// removed or replaced meanwhile would otherwise run beside the holder of the
// new one.
bool still_at_path(int fd, const std::string& host) {
  struct stat open_one {};
  struct stat named {};
  return fstat(fd, &open_one) == 0 && ::stat(host.c_str(), &named) == 0 &&
         open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

// Replaces the file's text by this process's id; the errno when that fails,
// with the file left empty rather than holding part of a number.
int write_pid(int fd) {
  char text[24];
  int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
  if (ftruncate(fd, 0) != 0) return errno;
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(n)) {
    ssize_t w =
        pwrite(fd, text + done, static_cast<std::size_t>(n) - done, static_cast<off_t>(done));
    if (w <= 0) {
      int error = w < 0 ? errno : EIO;
      if (ftruncate(fd, 0) != 0) {
        // The text is then whatever part of the number was written.
      }
      return error;
    }
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

enum class try_result { taken, busy, replaced, failed };

// One try at the lock of `fd`, the file opened from `host`.
try_result try_lock(int fd, const std::string& host, lock_attempt& result) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    if (error == EWOULDBLOCK || error == EINTR) return try_result::busy;
    record_host_failure(host, error);
    result = {lock_outcome::cannot_create, 0, error};
    return try_result::failed;
  }
  if (!still_at_path(fd, host)) {
    flock(fd, LOCK_UN);
    return try_result::replaced;
  }
  // What the last holder left, looked at again now that no one writes it.
  lock_text judged;
  int error = read_lock_text(fd, judged);
  if (error != 0 || !judged.lock_form) {
    flock(fd, LOCK_UN);
    if (error != 0) {
      record_host_failure(host, error);
      result = {lock_outcome::cannot_create, 0, error};
    } else {
      result = {lock_outcome::not_lock_file, 0, 0};
    }
    return try_result::failed;
  }
  held_fd = fd;
  lock_held = 1;
  result = {lock_outcome::taken, 0, 0};
  result.pid_error = write_pid(fd);
  if (result.pid_error != 0) record_host_failure(host, result.pid_error);
  return try_result::taken;
}

double seconds_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

lock_attempt take_lock_file(std::string_view dos_path, int wait_seconds) {
  install_signal_handlers();
  double deadline = seconds_now() + wait_seconds;
  int fd = -1;
  std::string host;
  for (;;) {
    if (fd < 0) {
      if (!resolve_host_path(dos_path, host, true)) return {lock_outcome::cannot_create, 0, ENOENT};
      lock_attempt failed;
      fd = open_lock(host, failed);
      if (fd < 0) return failed;
    }
    lock_attempt result;
    try_result tried = try_lock(fd, host, result);
    if (tried == try_result::taken) return result;
    if (tried == try_result::failed || tried == try_result::replaced) {
      ::close(fd);
      fd = -1;
      if (tried == try_result::failed) return result;
    }
    double left = deadline - seconds_now();
    if (left <= 0) {
      lock_text judged;
      if (fd >= 0 && read_lock_text(fd, judged) != 0) judged = {};
      if (fd >= 0) ::close(fd);
      return {lock_outcome::held, judged.holder, 0};
    }
    if (fd >= 0) {
      timespec nap{0, left < 0.2 ? static_cast<long>(left * 1e9) : poll_interval_ns};
      nanosleep(&nap, nullptr);
    }
  }
}

void release_lock_file() {
  if (!lock_held) return;
  // Emptied before the lock is let go, so that a file holding a process id
  // always means a run is on.
  if (ftruncate(held_fd, 0) != 0) {
    // The next holder replaces the text; the lock itself goes with the close.
  }
  lock_held = 0;
  ::close(held_fd);
  held_fd = -1;
}
