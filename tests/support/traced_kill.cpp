#include "support/traced_kill.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// A system-call stop, as PTRACE_O_TRACESYSGOOD marks it.
constexpr int syscall_stop = SIGTRAP | 0x80;

}  // namespace

bool kill_at_system_call(const std::string& cwd, const std::vector<std::string>& args,
                         const std::function<bool()>& begun, int nth) {
  std::vector<std::string> words = {VORNIKAL_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The leak check at exit would trace the run itself, which a traced run
  // cannot allow.
  std::string path_env = "PATH=/usr/bin:/bin", asan_env = "ASAN_OPTIONS=detect_leaks=0";
  char* envp[] = {path_env.data(), asan_env.data(), nullptr};

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execve(argv[0], argv.data(), envp);
    _exit(127);
  }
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
