#include "driver/live_run.h"

#include <string>

#include "config/settings.h"
#include "driver/long_options.h"
#include "driver/run_log.h"
#include "platform/diagnostic.h"
#include "platform/fatal_exit.h"
#include "platform/lock_file.h"
#include "platform/path_failure.h"

namespace {

std::string log_area;

// The run's counts, for the log's end event when fatal_exit ends the run
// from anywhere.
const run_tally_record* counts_at_fatal_exit = nullptr;

void log_rewritten(std::string_view path) {
  std::string line = "Rewritten: ";
  line += path;
  line += ", area ";
  line += log_area;
  log_text(line);
}

void end_on_fatal_exit(int code) {
  if (counts_at_fatal_exit) log_end(*counts_at_fatal_exit, code);
  release_lock_file();
}

void take_lock() {
  const char* path = long_options.lock_path.c_str();
  lock_attempt lock = take_lock_file(long_options.lock_path, long_options.lock_wait_seconds);
  switch (lock.outcome) {
    case lock_outcome::taken:
      if (lock.pid_error != 0) {
        diagnostic(
            "Warning: cannot write the process id into lock file %s; the lock is held "
            "all the same.\n",
            path);
        print_path_hint();
      }
      break;
    case lock_outcome::held:
      if (lock.holder > 0)
        fatal_exit(249, "Lock file %s is held by process %lld.", path, lock.holder);
      fatal_exit(249, "Lock file %s is held by another process.", path);
    case lock_outcome::not_lock_file:
      fatal_exit(249, "Lock file %s is not a lock file.", path);
    case lock_outcome::cannot_create:
      fatal_path_exit(249, "Cannot create lock file %s.", path);
  }
}

}  // namespace

void start_live_run(run_context& ctx, int argc, char** argv) {
  counts_at_fatal_exit = &ctx.tally;
  fatal_exit_hook = end_on_fatal_exit;
  if (!long_options.log_path.empty() && !settings.dry_run) {
    if (open_run_log(long_options.log_path)) {
      ctx.on_rewritten = log_rewritten;
    } else {
      diagnostic("Warning: cannot open log file %s; the run goes on without it.\n",
                 long_options.log_path.c_str());
      print_path_hint();
    }
  }
  log_start(argc, argv);
  if (!long_options.lock_path.empty()) take_lock();
}

void set_log_area(std::string_view report_name) {
  log_area = report_name;
}

int end_live_run(const run_context& ctx, int exit_code) {
  log_end(ctx.tally, exit_code);
  release_lock_file();
  return exit_code;
}
