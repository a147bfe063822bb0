/*
 * Starts the program under test as a child process and gathers what the run gives back. Both ways
 * of starting it take their argument and environment vectors from exec_lists. run_vornikal spawns
 * with pipes, reads them until both end, then reaps the child and turns its wait status into an
 * exit code. start_traced_run forks a child that asks to be traced, and peak_memory_kb leads that
 * child from its stop at exec to its exit.
 */
#include "support/run_vornikal.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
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

namespace {

// Argument and environment vectors for execve; the strings stay in `store`.
struct exec_lists {
  std::vector<std::string> store;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::vector<std::string> words;
  // argv and envp point into the strings of words and store, so each list of strings is complete
  // before its pointers are taken; a later push_back could move the strings.
  exec_lists(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& user = {}) {
    if (!user.empty()) {
      const passwd* pw = getpwnam(user.c_str());
      if (!pw) throw std::runtime_error("no user " + user);
      // setpriv changes the ids, then executes what follows `--`, so the program gets its own
      // arguments unchanged.
      words = {"/usr/bin/setpriv", "--reuid=" + std::to_string(pw->pw_uid),
               "--regid=" + std::to_string(pw->pw_gid), "--clear-groups", "--"};
    }
    for (const std::string& w : program_words()) words.push_back(w);
    for (const auto& a : args) words.push_back(a);
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    store = {"PATH=/usr/bin:/bin"};
    if (const char* home = std::getenv("HOME")) store.push_back(std::string("HOME=") + home);
    // The emulator's own settings (its prefix, its quiet) go through.
    for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINESERVER"}) {
      if (const char* value = std::getenv(name)) store.push_back(std::string(name) + "=" + value);
    }
    // These are appended, not merged: a name already set above would stand in envp twice.
    for (const auto& e : env) store.push_back(e);
    for (auto& e : store) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

}  // namespace

std::vector<std::string> program_words() {
  const char* binary = std::getenv("VORNIKAL_TEST_BINARY");
  // An empty variable counts as unset. An emulator set without a binary has no effect: the result
  // is one word, and under_emulator() is false.
  if (!binary || !*binary) return {VORNIKAL_BINARY};
  const char* emulator = std::getenv("VORNIKAL_TEST_EMULATOR");
  if (!emulator || !*emulator) return {binary};
  return {emulator, binary};
}

bool under_emulator() {
  return program_words().size() > 1;
}

bool user_exists(const std::string& user) {
  return geteuid() == 0 && getpwnam(user.c_str()) != nullptr &&
         access("/usr/bin/setpriv", X_OK) == 0;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  // The search moves on by one character, so overlapping hits count: "aaa" holds "aa" twice.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

run_result run_vornikal(const std::string& cwd, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, const run_limits& limits) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  exec_lists lists(args, env, limits.as_user);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries these actions out in the order added: the pipe ends are duplicated to 1 and
  // 2 before their originals are closed. The directory changes before exec, so a relative program
  // path is looked up from `cwd`.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, limits.stderr_to_stdout ? out_pipe[1] : err_pipe[1],
                                   2);
  for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  // The child inherits a lowered soft limit and an ignored SIGXFSZ, so a
  // write past the limit fails with EFBIG. posix_spawn shares the parent's
  // memory until exec instead of copying it.
  rlimit saved_limit{};
  struct sigaction saved_xfsz {};
  if (limits.max_file_size >= 0) {
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    rlimit lowered = saved_limit;
    lowered.rlim_cur = static_cast<rlim_t>(limits.max_file_size);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved_xfsz);
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  pid_t pid = 0;
  int spawned =
      posix_spawn(&pid, lists.argv[0], &actions, nullptr, lists.argv.data(), lists.envp.data());
  // Limit and signal handling belong to the whole test process, so they are put back before the
  // result is looked at; the throw below then leaves nothing lowered.
  if (limits.max_file_size >= 0) {
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    sigaction(SIGXFSZ, &saved_xfsz, nullptr);
  }
  // The parent also gives up its write ends, as a pipe reports its end only when no writer is
  // left.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    throw std::runtime_error("posix_spawn failed");
  }

  // Both pipes are read to their end, so that neither can fill up.
  run_result r;
  bool killed = false;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buf[4096];
  while (open_count > 0) {
    // The time starts anew with each poll, so it limits silence, not the whole run: with 60 s, a
    // run that prints every 50 s goes on.
    int ready = poll(fds, 2, limits.timeout_s * 1000);
    if (ready == 0) {
      r.hung = true;
      kill(pid, SIGKILL);
      break;
    }
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up may come without POLLIN; the read then returns 0 and the slot is closed. poll
      // skips a slot whose fd is -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      // The whole output so far is counted, since one "Processing " may be split between two
      // reads. Reading goes on after the kill, to collect what is still in the pipe.
      if (i == 0 && !killed && limits.kill_after_progress > 0 &&
          count_of(r.out, "Processing ") >= limits.kill_after_progress) {
        if (limits.kill_delay_us > 0) usleep(static_cast<useconds_t>(limits.kill_delay_us));
        kill(pid, SIGKILL);
        killed = true;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A run ended by SIGKILL (9) gives 128 + 9 = 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (under_emulator()) {
    // Under wine the host's root is drive Z:; its paths are the test's own.
    for (std::string* text : {&r.out, &r.err}) {
      for (std::size_t at = text->find("Z:/"); at != std::string::npos; at = text->find("Z:/", at))
        text->erase(at, 2);
    }
  }
  return r;
}

pid_t start_traced_run(const std::string& cwd, const std::vector<std::string>& args) {
  // The leak check at exit would trace the run itself, which a traced run
  // cannot allow.
  exec_lists lists(args, {"ASAN_OPTIONS=detect_leaks=0"});
  // A fork rather than posix_spawn, because the child itself must call PTRACE_TRACEME before its
  // exec.
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execve(lists.argv[0], lists.argv.data(), lists.envp.data());
    _exit(127);
  }
  return pid;
}

// The run is traced to stop it as it exits; what wait4 reports would include
// the memory of the test process it was started from.
long peak_memory_kb(const std::string& cwd, const std::vector<std::string>& args, int& exit_code) {
  // The leak check at exit would trace the run itself, which a traced run
  // cannot allow.
  pid_t pid = start_traced_run(cwd, args);
  long peak = -1;
  int status = 0;
  waitpid(pid, &status, 0);  // stopped at exec
  if (WIFSTOPPED(status)) {
    // With this option the run stops early in its exit, while its memory can still be read from
    // /proc.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  }
  for (;;) {
    // A child that failed before exec was already reaped above. This wait then fails and leaves
    // `status` alone, so exit_code is 126 or 127 and the peak stays -1.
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
      // Other signals are meant for the run and are passed on; a plain SIGTRAP is held back.
      signal_to_pass = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal_to_pass)));
  }
  exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return peak;
}
