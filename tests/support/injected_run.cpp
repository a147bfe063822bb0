/*
 * Starts the program under strace with a fault expression and collects its exit code and output.
 * The two public runners only assemble strace's options; run_traced adds the program and its
 * arguments, builds a small fresh environment, sends the streams to scratch files, waits for the
 * child and reads the files back. A file size cap is put on this very process around the spawn,
 * because the child can only inherit it.
 */
#include "support/injected_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "support/fixture.h"

namespace {

constexpr const char* strace_path = "/usr/bin/strace";

// Output goes to files, not pipes: nothing here waits on the run's output.
std::string scratch_file() {
  // mkstemp creates the file as well as the name, so the spawn can open it without O_CREAT. The
  // caller must unlink it.
  char name[] = "/tmp/vornikal-injected-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return name;
}

// Runs the binary under the strace command line `words`.
run_result run_traced(const std::string& cwd, const std::vector<std::string>& args,
                      std::vector<std::string> words, long long max_file_size = -1);

}  // namespace

bool can_inject() {
  if (access(strace_path, X_OK) != 0) return false;
  temp_dir d;
  // An strace that is installed may still be refused tracing, so a trial run decides: --version
  // has to exit with 0 and print something.
  run_result r = run_injected(d.path, {"--version"}, "pwrite64:error=ENOSPC:when=1+");
  return r.exit_code == 0 && !r.out.empty();
}

run_result run_injected(const std::string& cwd, const std::vector<std::string>& args,
                        const std::string& inject, long long max_file_size) {
  return run_traced(cwd, args,
                    {strace_path, "-o", "/dev/null", "-e", "trace=pwrite64,pwritev,ftruncate", "-e",
                     "inject=" + inject},
                    max_file_size);
}

run_result run_injected_on_file(const std::string& cwd, const std::vector<std::string>& args,
                                const std::string& host_path, const std::string& inject) {
  // "pread64:error=EIO:when=2" yields "pread64", so the trace filter covers just the call being
  // tampered with.
  const std::string call = inject.substr(0, inject.find(':'));
  return run_traced(cwd, args,
                    {strace_path, "-o", "/dev/null", "-P", host_path, "-e", "trace=" + call, "-e",
                     "inject=" + inject});
}

namespace {

run_result run_traced(const std::string& cwd, const std::vector<std::string>& args,
                      std::vector<std::string> words, long long max_file_size) {
  // Ends strace's own options, so an argument such as --version reaches the program.
  words.push_back("--");
  words.push_back(VORNIKAL_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, which must not change from here until the spawn.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The leak check at exit traces the run itself, which a traced run cannot.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};
  if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string out = scratch_file(), err = scratch_file();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // As run_vornikal does it: strace and the run inherit the lowered soft
  // limit and the ignored SIGXFSZ.
  rlimit saved_limit{};
  struct sigaction saved_xfsz {};
  if (max_file_size >= 0) {
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    rlimit lowered = saved_limit;
    lowered.rlim_cur = static_cast<rlim_t>(max_file_size);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // Ignored signals stay ignored across exec; a write over the limit then comes back short or
    // fails instead of killing the run.
    sigaction(SIGXFSZ, &ignore, &saved_xfsz);
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, strace_path, &actions, nullptr, argv.data(), envp.data());
  if (max_file_size >= 0) {
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    sigaction(SIGXFSZ, &saved_xfsz, nullptr);
  }
  posix_spawn_file_actions_destroy(&actions);
  run_result r;
  if (spawned == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A run killed by SIGKILL (9) gives 137.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out);
    r.err = read_file(err);
  }
  unlink(out.c_str());
  unlink(err.c_str());
  // Thrown only after the scratch files are gone, so a failed spawn leaves none behind.
  if (spawned != 0) throw std::runtime_error("posix_spawn failed");
  return r;
}

}  // namespace
