#pragma once
// Runs of the real binary under faults: a file size limit (a disk that is
// full for growing files), a kill at a chosen moment, a time limit; and the
// peak memory of a run.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace fault_run {

struct limits {
  long long max_file_size = -1;  // RLIMIT_FSIZE in bytes; -1 leaves it
  // Killed with SIGKILL once standard output holds this many "Processing "
  // texts (and kill_delay_us later); 0 never.
  int kill_after_progress = 0;
  int kill_delay_us = 0;
  int timeout_s = 60;  // without output: then killed and counted as hung
};

struct outcome {
  int exit_code = -1;  // or 128 + signal
  std::string out;
  std::string err;
  bool hung = false;
};

inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs VORNIKAL_BINARY in `cwd` with `args`, a minimal environment, no
// standard input, and `lim`. Standard error goes to a file so that only the
// output pipe needs watching.
inline outcome run(const std::string& cwd, const std::vector<std::string>& args,
                   const limits& lim = {}) {
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  char err_name[] = "/tmp/vornikal-fault-err-XXXXXX";
  int err_fd = mkstemp(err_name);
  if (err_fd < 0) throw std::runtime_error("mkstemp failed");
  unlink(err_name);

  std::vector<char*> argv{const_cast<char*>(VORNIKAL_BINARY)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  char path_env[] = "PATH=/usr/bin:/bin";
  char* envp[] = {path_env, nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, err_fd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  // The child inherits a lowered soft limit and an ignored SIGXFSZ, so a
  // write past the limit fails with EFBIG. posix_spawn shares the parent's
  // memory until exec instead of copying it.
  rlimit saved_limit{};
  struct sigaction saved_xfsz {};
  if (lim.max_file_size >= 0) {
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    rlimit lowered = saved_limit;
    lowered.rlim_cur = static_cast<rlim_t>(lim.max_file_size);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved_xfsz);
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  if (lim.max_file_size >= 0) {
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    sigaction(SIGXFSZ, &saved_xfsz, nullptr);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("posix_spawn failed");
  ::close(out_pipe[1]);

  outcome o;
  bool killed = false;
  char buf[4096];
  ssize_t n;
  for (;;) {
    pollfd p{out_pipe[0], POLLIN, 0};
    if (poll(&p, 1, lim.timeout_s * 1000) == 0) {
      o.hung = true;
      kill(pid, SIGKILL);
      break;
    }
    if ((n = ::read(out_pipe[0], buf, sizeof buf)) <= 0) break;
    o.out.append(buf, static_cast<std::size_t>(n));
    if (!killed && lim.kill_after_progress > 0 &&
        count_of(o.out, "Processing ") >= lim.kill_after_progress) {
      if (lim.kill_delay_us > 0) usleep(static_cast<useconds_t>(lim.kill_delay_us));
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  ::close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  lseek(err_fd, 0, SEEK_SET);
  while ((n = ::read(err_fd, buf, sizeof buf)) > 0) o.err.append(buf, static_cast<std::size_t>(n));
  ::close(err_fd);
  return o;
}

// The peak resident memory in kB of a run of VORNIKAL_BINARY in `cwd` with
// `args`, taken as the run exits (the run is traced to stop it there; what
// wait4 reports would include the memory of the test process it was started
// from). `exit_code` gets the run's exit code. -1 when it cannot be measured.
inline long peak_memory_kb(const std::string& cwd, const std::vector<std::string>& args,
                           int& exit_code) {
  std::vector<char*> argv{const_cast<char*>(VORNIKAL_BINARY)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The leak check at exit would trace the run itself, which a traced run
  // cannot allow.
  char path_env[] = "PATH=/usr/bin:/bin";
  char asan_env[] = "ASAN_OPTIONS=detect_leaks=0";
  char* envp[] = {path_env, asan_env, nullptr};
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
  long peak = -1;
  int status = 0;
  waitpid(pid, &status, 0);  // stopped at exec
  if (WIFSTOPPED(status)) {
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  }
  for (;;) {
    if (waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    int signal_to_pass = 0;
    if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
      char line[256];
      while (f && std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atol(line + 6);
      }
      if (f) std::fclose(f);
    } else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP) {
      signal_to_pass = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal_to_pass)));
  }
  exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return peak;
}

}  // namespace fault_run
