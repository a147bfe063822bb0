#pragma once
// Runs of the real binary, plain or under faults: a file size limit (a disk
// that is full for growing files), a kill at a chosen moment, a time limit;
// and the peak memory of a run.

#include <sys/types.h>

#include <string>
#include <vector>

struct run_limits {
  long long max_file_size = -1;  // RLIMIT_FSIZE in bytes; -1 leaves it
  // Killed with SIGKILL once standard output holds this many "Processing "
  // texts (and kill_delay_us later); 0 never.
  int kill_after_progress = 0;
  int kill_delay_us = 0;
  int timeout_s = 60;  // without output: then killed and counted as hung
  // Runs the binary as this user (and its group, no others) through setpriv;
  // empty: as the test runs. See user_exists.
  std::string as_user;
  // Standard error goes where standard output goes, as `>log 2>&1` sends
  // them: `out` holds both in the order written, `err` stays empty.
  bool stderr_to_stdout = false;
};

// The words that start the program under test: the build's binary, or
// VORNIKAL_TEST_BINARY when set (another build of it, such as the Windows
// one), through VORNIKAL_TEST_EMULATOR when that is set too (wine).
std::vector<std::string> program_words();

// True when the program under test runs through an emulator: then a test of
// what only a POSIX host has (another user, signals, a file size limit,
// a traced run) is skipped, with this reason.
bool under_emulator();
inline constexpr const char* emulator_skip =
    "runs through an emulator (wine): a POSIX host's feature";
// Why a run as_user is skipped there: wine refuses a prefix that belongs to
// another user.
inline constexpr const char* other_user_skip =
    "runs as another user, who may not use the wine prefix";
// Why a run under max_file_size is skipped there: wine gives a write past the
// limit another error than EFBIG, and a full disk on Windows is no file size
// limit either.
inline constexpr const char* file_size_limit_skip = "a file size limit (RLIMIT_FSIZE)";

// True when `user` is known to the system (as_user needs it) and the test
// runs as root (only root may become another user).
bool user_exists(const std::string& user);

struct run_result {
  int exit_code = -1;  // or 128 + signal
  std::string out;
  std::string err;
  bool hung = false;
};

// Runs the vornikal binary in `cwd` with `args` (not including the program
// name), no standard input and `limits`. `env` entries "NAME=value" are added
// to a minimal environment (PATH, HOME and nothing else, so no KESTRAN or
// drive variables leak in).
run_result run_vornikal(const std::string& cwd, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}, const run_limits& limits = {});

// Starts the binary in `cwd` with `args` as a child that stops for its
// tracer (this process) at exec; standard streams go to /dev/null.
pid_t start_traced_run(const std::string& cwd, const std::vector<std::string>& args);

// The peak resident memory in kB of a run in `cwd` with `args`, taken as the
// run exits; `exit_code` gets the run's exit code. -1 when it cannot be
// measured. Standard output and error are discarded.
long peak_memory_kb(const std::string& cwd, const std::vector<std::string>& args, int& exit_code);

// How many times `what` occurs in `text`.
int count_of(const std::string& text, const std::string& what);
