/*
 * Keeps one process-wide record of the last failed file operation and turns it into a hint line.
 * Each recorder starts from an empty record, so fields of an earlier failure cannot mix with the
 * new one. print_path_hint picks its wording by which fields are set, and printing leaves the
 * record in place.
 */
#include "platform/path_failure.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/diagnostic.h"
#include "platform/host_calls.h"

// Process-wide: a failure deep in the host layer is shown by the caller far above.
path_failure_record path_failure;

void record_host_failure(std::string_view host_path, int error) {
  path_failure = path_failure_record{};
  path_failure.host_path.assign(host_path);
  path_failure.error = error;
}

void record_host_reason(std::string_view host_path, std::string_view reason) {
  path_failure = path_failure_record{};
  path_failure.host_path.assign(host_path);
  path_failure.reason.assign(reason);
}

bool record_errno_failure(std::string_view host_path) {
  // Read first, since the string copies in the recorder may change errno.
  int error = errno;
  record_host_failure(host_path, error);
  errno = error;
  return false;
}

void record_unmapped_drive(char letter) {
  path_failure = path_failure_record{};
  path_failure.unmapped_drive = letter;
}

void record_untried_path(std::string_view reason) {
  path_failure = path_failure_record{};
  path_failure.reason.assign(reason);
}

void print_path_hint() {
  const path_failure_record& f = path_failure;
  if (f.unmapped_drive) {
    diagnostic("  drive %c: is not mapped; set VORNIKAL_DRIVE_%c to its directory\n",
               f.unmapped_drive, f.unmapped_drive);
    return;
  }
  std::string reason = f.reason;
  // The program's own reason wins over errno; "failed" stands in when neither was given.
  if (reason.empty()) reason = f.error != 0 ? error_text(f.error) : "failed";
  // Without a path an errno alone prints nothing; only a reason is worth a line.
  if (f.host_path.empty()) {
    if (!f.reason.empty()) diagnostic("  %s\n", reason.c_str());
    return;
  }
  diagnostic("  %s: %s\n", shown_host_path(f.host_path).c_str(), reason.c_str());
}

std::string shown_host_path(std::string_view host) {
  std::string cwd;
  // A colon in second place, as in "C:/x", counts as absolute too.
  const bool absolute = host.starts_with('/') || (host.size() > 1 && host[1] == ':');
  if (absolute || !current_dir(cwd)) return std::string(host);
  if (host == ".") return cwd;
  // The root already ends in a slash: "/" and "a" give "/a", not "//a".
  if (cwd.back() != '/') cwd.push_back('/');
  return cwd.append(host);
}

void clear_path_failure() {
  path_failure = path_failure_record{};
}

void warning_with_hint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_text(format, args);
  va_end(args);
  // Passed through "%s", so a percent sign in the finished text is not read as a format again.
  diagnostic("Warning: %s\n", text.c_str());
  print_path_hint();
}
