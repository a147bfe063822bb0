#pragma once
// Why the last lookup, open, read or write of a file failed, as the host saw
// it: kept by the host layer at the failure, printed as the hint lines that
// follow the error or warning naming the file.

#include <string>
#include <string_view>

struct path_failure_record {
  std::string host_path;    // what the host tried; empty when nothing was tried
  int error = 0;            // the system's reason (errno); 0 when `reason` gives it
  std::string reason;       // a reason of the program's own, when not the system's
  char unmapped_drive = 0;  // the drive letter that has no directory, or 0
};

extern path_failure_record path_failure;

// Record a failure in path_failure, replacing the one before.
void record_host_failure(std::string_view host_path, int error);
void record_host_reason(std::string_view host_path, std::string_view reason);
void record_unmapped_drive(char letter);
// A failure of a path that was never tried: the reason alone.
void record_untried_path(std::string_view reason);
// record_host_failure with the system's reason now in errno, which it leaves
// as it is; returns false, for `return record_errno_failure(path);`.
bool record_errno_failure(std::string_view host_path);

// Prints the hint line for path_failure through diagnostic(): two blanks,
// then "<host path>: <reason>", "drive X: is not mapped; set
// VORNIKAL_DRIVE_X to its directory" or the reason alone. A relative host
// path is shown from the root. Nothing when no failure was recorded.
void print_path_hint();

// `host` (a host path as the host layer gives it) as a user reads it: a
// relative one from the current directory, since a scheduler's working
// directory is seldom the one the user thinks of.
std::string shown_host_path(std::string_view host);

// warning(), then the hint line for path_failure.
void warning_with_hint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Forgets the recorded failure.
void clear_path_failure();
