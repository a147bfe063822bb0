#pragma once
// Runs of the real binary under faults: a file size limit (a disk that is
// full for growing files), a kill at a chosen moment, and the peak memory of
// the run.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  // Samples the run's own peak memory while it runs. (What wait4 reports
  // includes the memory of the test process it was started from.)
  bool sample_peak = false;
};

struct outcome {
  int exit_code = -1;  // or 128 + signal
  std::string out;
  std::string err;
  long peak_rss_kb = 0;  // with sample_peak: the highest peak sampled
  bool hung = false;
};

inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The peak resident memory of a running process, in kB (0 when gone).
inline long peak_of(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  }
  std::fclose(f);
  return kb;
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
  // memory until exec instead of copying it, so the child's peak memory is
  // its own.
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
  int waited_ms = 0;
  for (;;) {
    pollfd p{out_pipe[0], POLLIN, 0};
    int step_ms = lim.sample_peak ? 1 : lim.timeout_s * 1000;
    int ready = poll(&p, 1, step_ms);
    if (lim.sample_peak) o.peak_rss_kb = std::max(o.peak_rss_kb, peak_of(pid));
    if (ready == 0) {
      waited_ms += step_ms;
      if (waited_ms < lim.timeout_s * 1000) continue;
      o.hung = true;
      kill(pid, SIGKILL);
      break;
    }
    waited_ms = 0;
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
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!lim.sample_peak) o.peak_rss_kb = usage.ru_maxrss;

  lseek(err_fd, 0, SEEK_SET);
  while ((n = ::read(err_fd, buf, sizeof buf)) > 0) o.err.append(buf, static_cast<std::size_t>(n));
  ::close(err_fd);
  return o;
}

}  // namespace fault_run
