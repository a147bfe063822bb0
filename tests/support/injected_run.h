#pragma once
// Runs of the real binary with one system call tampered with, through
// strace's fault injection: the Nth write fails, or the run is killed as it
// starts it (so the writes before it are whole and it never happens).

#include <string>
#include <vector>

#include "support/run_vornikal.h"

// True when strace is installed and may trace a run here.
bool can_inject();
// Why such a run is skipped under the emulator: the faults are injected into
// the Linux system calls, which wine makes on its own account too.
inline const char* const injection_skip = "faults injected into system calls through strace";

// Runs the binary in `cwd` with `args` and the environment run_vornikal
// gives it, under `strace -e inject=<inject>` (for example
// "pwrite64:error=ENOSPC:when=3+" or "pwritev:signal=KILL:when=2"). A run
// killed so ends with 128 + SIGKILL. With `max_file_size` (RLIMIT_FSIZE,
// SIGXFSZ ignored) a write across it is cut there, as a full disk cuts it.
run_result run_injected(const std::string& cwd, const std::vector<std::string>& args,
                        const std::string& inject, long long max_file_size = -1);

// As run_injected, with only the system calls on `host_path` (a file of the
// tree, named as the host names it) traced and tampered with: `inject` names
// one call, such as "pread64:error=EIO:when=2" for its second read there.
run_result run_injected_on_file(const std::string& cwd, const std::vector<std::string>& args,
                                const std::string& host_path, const std::string& inject);
