#pragma once
// Runs of the real binary under faults: a file size limit (a disk that is
// full for growing files), a kill at a chosen moment, and the peak memory of
// the run.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
};

struct outcome {
  int exit_code = -1;  // or 128 + signal
  std::string out;
  std::string err;
  long peak_rss_kb = 0;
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

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_fd, 2);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (lim.max_file_size >= 0) {
      // A write past the limit then fails with EFBIG instead of killing.
      signal(SIGXFSZ, SIG_IGN);
      rlimit r{static_cast<rlim_t>(lim.max_file_size), static_cast<rlim_t>(lim.max_file_size)};
      if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(126);
    }
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp);
    _exit(127);
  }
  ::close(out_pipe[1]);

  outcome o;
  bool killed = false;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out_pipe[0], buf, sizeof buf)) > 0) {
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
  o.peak_rss_kb = usage.ru_maxrss;

  lseek(err_fd, 0, SEEK_SET);
  while ((n = ::read(err_fd, buf, sizeof buf)) > 0) o.err.append(buf, static_cast<std::size_t>(n));
  ::close(err_fd);
  return o;
}

}  // namespace fault_run
