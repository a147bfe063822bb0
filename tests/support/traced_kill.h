#pragma once
// A run of the real binary killed (SIGKILL) between two of its system calls,
// counted from a chosen moment: every point of a short stretch of a run can
// be tried in turn.

#include <functional>
#include <string>
#include <vector>

// Runs the vornikal binary in `cwd` with `args` (standard input, output and
// error on /dev/null), traced, and kills it at point `nth`: point 0 is the
// first system-call stop at which `begun()` is true, point n the entry to
// the nth call after it. Returns false when the run ended by itself before
// that point.
bool kill_at_system_call(const std::string& cwd, const std::vector<std::string>& args,
                         const std::function<bool()>& begun, int nth);
