#pragma once
// The dry run's report: each message a run would rewrite, with its old and
// new tail made visible, and the counts for the closing line.

#include <cstdint>
#include <string>
#include <string_view>

struct dry_run_record {
  bool silent = false;                // count only: a check shows its own lines
  std::int32_t messages = 0;          // messages reported
  std::int32_t areas = 0;             // areas holding at least one of them
  std::int32_t messages_in_area = 0;  // reported in the current area
};

// Appends `bytes` to `out` with CR, LF, NUL, the backslash, other control
// bytes and bytes from 0x80 shown as \r, \n, \0, \\ and \xNN.
void append_visible(std::string& out, std::string_view bytes);

// Prints "Would rewrite <label>", "  - <old tail>" and "  + <new tail>" on
// standard output (also when quiet: then no line end closes a progress line
// first) and counts the message in `report`; a silent report only counts.
void report_would_rewrite(dry_run_record& report, bool quiet, std::string_view label,
                          std::string_view old_tail, std::string_view new_tail);

// Starts counting the messages of the next area.
void start_report_area(dry_run_record& report);

// Prints "Would rewrite <n> messages in <m> areas." on standard output.
void print_dry_run_total(const dry_run_record& report);
