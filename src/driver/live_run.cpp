/*
 * Ties the run log and the lock file to the life of one run. start_live_run publishes the run's
 * record through a file-wide pointer and a fatal-exit hook, opens the log, then takes the lock.
 * end_live_run and the hook both write the end event before they let go of the lock.
 */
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

// Process-wide: fatal_exit ends the run from anywhere, and its log's end event counts.
const live_run_record* run_at_fatal_exit = nullptr;

// `listener` is the live_run_record that start_live_run put in ctx.listener; its area is the one
// last given to set_log_area.
void log_rewritten(void* listener, std::string_view path) {
  std::string line = "Rewritten: ";
  line += path;
  line += ", area ";
  line += static_cast<const live_run_record*>(listener)->area;
  log_text(line);
}

// Once end_live_run has cleared the pointer, a later fatal exit still releases the lock file but
// logs no second end event.
void end_on_fatal_exit(int code) {
  if (run_at_fatal_exit) log_end(*run_at_fatal_exit->tally, code);
  release_lock_file();
}

// Comes back only with the lock held; every other outcome ends the run with 249.
void take_lock(const long_options_record& options) {
  const char* path = options.lock_path.c_str();
  lock_attempt lock = take_lock_file(options.lock_path, options.lock_wait_seconds);
  switch (lock.outcome) {
    case lock_outcome::taken:
      if (lock.pid_error != 0) {
        warning_with_hint(
            "cannot write the process id into lock file %s; the lock is held all the same.", path);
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

void start_live_run(live_run_record& run, const long_options_record& options, run_context& ctx,
                    int argc, char** argv) {
  run.tally = &ctx.tally;
  // Set before the lock is tried, so that a run ending on a held lock still logs its end event.
  run_at_fatal_exit = &run;
  fatal_exit_hook = end_on_fatal_exit;
  if (!options.log_path.empty() && !ctx.settings.dry_run) {
    if (open_run_log(options.log_path)) {
      ctx.on_rewritten = log_rewritten;
      ctx.listener = &run;
    } else {
      warning_with_hint("cannot open log file %s; the run goes on without it.",
                        options.log_path.c_str());
    }
  }
  log_start(argc, argv);
  if (!options.lock_path.empty()) take_lock(options);
}

void set_log_area(live_run_record& run, std::string_view report_name) {
  run.area = report_name;
}

int end_live_run(live_run_record& run, int exit_code) {
  log_end(*run.tally, exit_code);
  release_lock_file();
  if (run_at_fatal_exit == &run) run_at_fatal_exit = nullptr;
  return exit_code;
}
