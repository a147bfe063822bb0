#include "driver/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "message/run_tally.h"
#include "platform/diagnostic.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "vornikal_version.h"

namespace {

int log_fd = -1;
timespec started{};

void write_line(std::string_view text) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[48];
  std::size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line(stamp, n);
  line += " [" + std::to_string(getpid()) + "] ";
  line += text;
  line += '\n';
  // A failed write to the log does not stop the run.
  [[maybe_unused]] ssize_t written = ::write(log_fd, line.data(), line.size());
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
  // O_NONBLOCK: a FIFO named like the log must not hang the run.
  int fd = open_host_path(dos_path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    record_untried_path("the log is not a regular file");
    return false;
  }
  fcntl(fd, F_SETFL, O_APPEND);
  log_fd = fd;
  diagnostic_sink = copy_diagnostic;
  return true;
}

void log_text(std::string_view text) {
  if (log_fd < 0) return;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    write_line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

void log_start(int argc, char** argv) {
  if (log_fd < 0) return;  // the clock is only for the log's end line
  clock_gettime(CLOCK_MONOTONIC, &started);
  std::string line = "Start: vornikal " VORNIKAL_VERSION ", arguments:";
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    append_argument(line, argv[i]);
  }
  log_text(line);
}

void log_end(const run_tally_record& t, int exit_code) {
  if (log_fd < 0) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  double seconds = static_cast<double>(now.tv_sec - started.tv_sec) +
                   static_cast<double>(now.tv_nsec - started.tv_nsec) / 1e9;
  char line[256];
  std::snprintf(line, sizeof line,
                "End: %d areas processed, %d messages above the marks, %d rewritten, "
                "%d left unchanged, %d areas not read, exit code %d, %.2f seconds.",
                static_cast<int>(t.areas_processed), static_cast<int>(t.messages_above_mark),
                static_cast<int>(t.messages_rewritten), static_cast<int>(t.messages_left_unchanged),
                static_cast<int>(t.areas_not_read), exit_code, seconds);
  log_text(line);
  diagnostic_sink = nullptr;
  ::close(log_fd);
  log_fd = -1;
}
