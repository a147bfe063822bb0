#include "driver/run_log.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "message/run_tally.h"
#include "platform/diagnostic.h"
#include "platform/host_file.h"
#include "platform/host_path.h"
#include "platform/host_process.h"
#include "platform/path_failure.h"
#include "vornikal_version.h"

namespace {

struct run_log_record {
  host_file file;
  std::int64_t started = 0;  // monotonic_ns() at log_start
};

// Process-wide: every diagnostic from anywhere is copied into the log.
run_log_record run_log;

void write_line(std::string_view text) {
  local_time now = local_time_now();
  char stamp[48];
  int n = std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d:%02d:%02d", now.year, now.month,
                        now.day, now.hour, now.minute, now.second);
  std::string line(stamp, static_cast<std::size_t>(n));
  line += " [" + std::to_string(process_id()) + "] ";
  line += text;
  line += '\n';
  // A failed write to the log does not stop the run.
  append_once(run_log.file, line);
}

void copy_diagnostic(std::string_view text) {
  log_text(text);
}

// An argument as it is, with control bytes shown as \xNN so that it stays
// on its line.
void append_argument(std::string& line, std::string_view argument) {
  for (char c : argument) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", b);
      line += code;
    } else {
      line += c;
    }
  }
}

}  // namespace

bool open_run_log(std::string_view dos_path) {
  // A FIFO named like the log must not hang the run: the open never waits.
  file_owner file(open_host_path(dos_path, open_mode::append_lines));
  if (!file_is_open(file.file)) return false;
  if (!is_regular_file(file.file)) {
    close_host_file(file.file);
    record_untried_path("the log is not a regular file");
    return false;
  }
  run_log.file = file.release();
  diagnostic_sink = copy_diagnostic;
  return true;
}

void log_text(std::string_view text) {
  if (!file_is_open(run_log.file)) return;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    write_line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

void log_start(int argc, char** argv) {
  if (!file_is_open(run_log.file)) return;  // the clock is only for the log's end line
  run_log.started = monotonic_ns();
  std::string line = "Start: vornikal " VORNIKAL_VERSION ", arguments:";
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    append_argument(line, argv[i]);
  }
  log_text(line);
}

void log_end(const run_tally_record& t, int exit_code) {
  if (!file_is_open(run_log.file)) return;
  double seconds = static_cast<double>(monotonic_ns() - run_log.started) / 1e9;
  char line[256];
  std::snprintf(line, sizeof line,
                "End: %d areas processed, %d messages above the marks, %d rewritten, "
                "%d left unchanged, %d areas not read, exit code %d, %.2f seconds.",
                static_cast<int>(t.areas_processed), static_cast<int>(t.messages_above_mark),
                static_cast<int>(t.messages_rewritten), static_cast<int>(t.messages_left_unchanged),
                static_cast<int>(t.areas_not_read), exit_code, seconds);
  log_text(line);
  diagnostic_sink = nullptr;
  close_host_file(run_log.file);
}
