#include "platform/lock_file.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/held_files.h"
#include "platform/host_calls.h"
#include "platform/host_path.h"
#include "platform/host_process.h"
#include "platform/path_failure.h"

namespace {

constexpr std::int64_t poll_interval_ns = 200'000'000;
constexpr int longest_pid_digits = 10;
constexpr std::int64_t longest_lock_text = longest_pid_digits + 2;  // and CR LF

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

// Reads what the lock file open as `f` holds; errno when it cannot be read.
int read_lock_text(host_file f, lock_text& judged) {
  judged = {};
  std::int64_t size = 0;
  entry_type type = probe_file(f, size);
  if (type == entry_type::none) return errno;
  if (type != entry_type::regular || size > longest_lock_text) return 0;
  char text[longest_lock_text + 1];
  std::int64_t n = read_some_at(f, text, sizeof text, 0);
  if (n < 0) return errno;
  judged = judge_text(std::string_view(text, static_cast<std::size_t>(n)));
  return 0;
}

// The outcome for a file whose text could not be read (`error`, recorded
// for the hint) or is no lock file's (error 0).
lock_attempt refused(const std::string& host, int error) {
  if (error == 0) return {lock_outcome::not_lock_file, 0, 0};
  record_host_failure(host, error);
  return {lock_outcome::cannot_create, 0, error};
}

// Whether the file at `host`, which could not be opened for the lock, may
// still be a lock file: a missing one may, and one this process may only
// read is judged by its text, so that what is no lock file is named so.
bool may_be_lock_file(const std::string& host) {
  entry_type type = probe_entry({}, host.c_str(), false);
  if (type == entry_type::none) return true;
  if (type != entry_type::regular) return false;
  file_owner file(open_file_at({}, host.c_str(), open_mode::read, open_how::existing_not_link));
  if (!file_is_open(file.file)) return true;
  lock_text judged;
  bool readable = read_lock_text(file.file, judged) == 0;
  return !readable || judged.lock_form;
}

// Opens the lock file at `host` for the lock and the process id, creating it
// when missing; none with `failed` set when it is refused or cannot be
// opened. Something that is not a regular file is refused before it is
// opened.
host_file open_lock(const std::string& host, lock_attempt& failed) {
  entry_type type = probe_entry({}, host.c_str(), false);
  if (type != entry_type::none && type != entry_type::regular) {
    failed = {lock_outcome::not_lock_file, 0, 0};
    return {};
  }
  file_owner file(open_file_at({}, host.c_str(), open_mode::read_write, open_how::lock_file));
  if (!file_is_open(file.file)) {
    int error = errno;
    failed = refused(host, may_be_lock_file(host) ? error : 0);
    return {};
  }
  lock_text judged;
  int error = read_lock_text(file.file, judged);
  if (error != 0 || !judged.lock_form) {
    failed = refused(host, error);
    return {};
  }
  return file.release();
}

// Replaces the file's text by this process's id; the errno when that fails,
// with the file left empty rather than holding part of a number.
int write_pid(host_file f) {
  char text[24];
  int n = std::snprintf(text, sizeof text, "%lld\n", process_id());
  if (!set_file_size(f, 0)) return errno;
  std::size_t done = 0;
  while (done < static_cast<std::size_t>(n)) {
    std::int64_t w = write_some_at(f, text + done, static_cast<std::size_t>(n) - done,
                                   static_cast<std::int64_t>(done));
    if (w <= 0) {
      int error = w < 0 ? errno : EIO;
      if (!set_file_size(f, 0)) {
        // The text is then whatever part of the number was written.
      }
      return error;
    }
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

enum class try_result { taken, busy, replaced, failed };

// One try at the lock of `f`, the file opened from `host`.
try_result try_lock(host_file f, const std::string& host, lock_attempt& result) {
  lock_state state = try_host_lock(f, lock_kind::lock_file);
  if (state == lock_state::held_by_other) return try_result::busy;
  if (state == lock_state::failed) {
    result = refused(host, errno);
    return try_result::failed;
  }
  // A waiter on a file removed or replaced meanwhile would otherwise run
  // beside the holder of the new one.
  if (!same_file(f, host.c_str())) {
    release_host_lock(f, lock_kind::lock_file);
    return try_result::replaced;
  }
  // What the last holder left, looked at again now that no one writes it.
  lock_text judged;
  int error = read_lock_text(f, judged);
  if (error != 0 || !judged.lock_form) {
    release_host_lock(f, lock_kind::lock_file);
    result = refused(host, error);
    return try_result::failed;
  }
  held_files.lock_handle = static_cast<std::sig_atomic_t>(f.handle);
  held_files.lock_held = 1;
  result = {lock_outcome::taken, 0, 0};
  result.pid_error = write_pid(f);
  if (result.pid_error != 0) record_host_failure(host, result.pid_error);
  return try_result::taken;
}

}  // namespace

lock_attempt take_lock_file(std::string_view dos_path, int wait_seconds) {
  empty_lock_file_on_ending_signals();
  std::int64_t deadline = monotonic_ns() + std::int64_t{wait_seconds} * 1'000'000'000;
  file_owner file(host_file{});
  std::string host;
  for (;;) {
    if (!file_is_open(file.file)) {
      if (!resolve_host_path(dos_path, host, true)) return {lock_outcome::cannot_create, 0, ENOENT};
      lock_attempt failed;
      file.file = open_lock(host, failed);
      if (!file_is_open(file.file)) return failed;
    }
    lock_attempt result;
    try_result tried = try_lock(file.file, host, result);
    if (tried == try_result::taken) file.release();
    if (tried == try_result::taken || tried == try_result::failed) return result;
    if (tried == try_result::replaced) close_host_file(file.file);
    std::int64_t left = deadline - monotonic_ns();
    if (left <= 0) {
      lock_text judged;
      if (file_is_open(file.file) && read_lock_text(file.file, judged) != 0) judged = {};
      return {lock_outcome::held, judged.holder, 0};
    }
    if (file_is_open(file.file)) sleep_ns(left < poll_interval_ns ? left : poll_interval_ns);
  }
}

void release_lock_file() {
  if (!held_files.lock_held) return;
  host_file f{held_files.lock_handle};
  // Emptied before the lock is let go, so that a file holding a process id
  // always means a run is on.
  if (!set_file_size(f, 0)) {
    // The next holder replaces the text; the lock itself goes with the close.
  }
  held_files.lock_held = 0;
  close_host_file(f);
  held_files.lock_handle = -1;
}
