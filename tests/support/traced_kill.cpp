#include "support/traced_kill.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/run_vornikal.h"

namespace {

// A system-call stop, as PTRACE_O_TRACESYSGOOD marks it.
constexpr int syscall_stop = SIGTRAP | 0x80;

}  // namespace

bool kill_at_system_call(const std::string& cwd, const std::vector<std::string>& args,
                         const std::function<bool()>& begun, int nth) {
  pid_t pid = start_traced_run(cwd, args);
  int status = 0;
  waitpid(pid, &status, 0);  // stopped at exec
  if (!WIFSTOPPED(status)) return false;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
  // Calls stop on entry and on exit in turn; a kill on entry comes between
  // the call before and this one, so entries alone give every point.
  bool in_call = false;
  int points = -1;  // since `begun`, once it is true
  int signal_to_pass = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr,
           reinterpret_cast<void*>(static_cast<long>(signal_to_pass)));
    if (waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) return false;
    signal_to_pass = 0;
    if (WSTOPSIG(status) != syscall_stop) {
      if (WSTOPSIG(status) != SIGTRAP) signal_to_pass = WSTOPSIG(status);
      continue;
    }
    in_call = !in_call;
    if (points < 0) {
      if (!begun()) continue;
      points = 0;
    } else if (in_call) {
      ++points;
    } else {
      continue;
    }
    if (points == nth) break;
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) >= 0 && !WIFEXITED(status) && !WIFSIGNALED(status)) {
  }
  return true;
}
