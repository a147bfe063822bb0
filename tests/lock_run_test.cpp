// The lock file of --lock-file between real runs: a second run waits for the
// first, a stale lock is taken over, a busy one outlasts the wait, and the
// lock goes away on a fatal exit and on a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/record_lock_holder.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"

namespace {

using namespace run_fixture;

const std::string once = "--- Opus 1.03b & Vornikal 3.7a";

// One area ECHO with `own` own new messages 2, 3, ...
void write_base(const temp_dir& d, int own) {
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS", "Live Board ! Jane Sysop\r\nECHO ECHOTAG\r\n");
  write_file(d / "ECHO/1.MSG", high_water_bytes(1));
  for (int n = 2; n < own + 2; ++n)
    write_file(d / ("ECHO/" + std::to_string(n) + ".MSG"), own_message());
}

bool all_messages_are(const temp_dir& d, int own, const std::string& tear) {
  for (int n = 2; n < own + 2; ++n) {
    if (read_file(d / ("ECHO/" + std::to_string(n) + ".MSG")) !=
        rewritten("Live Board (2:270/17)", tear))
      return false;
  }
  return true;
}

// A run whose standard output is a one-page pipe that nobody reads until
// drain(): once its progress fills the pipe it stops there, holding its lock.
struct stalled_run {
  pid_t pid = -1;
  int out = -1;

  stalled_run(const std::string& cwd, const std::vector<std::string>& args) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    fcntl(p[1], F_SETPIPE_SZ, 4096);
    std::vector<char*> argv{const_cast<char*>(VORNIKAL_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char path_env[] = "PATH=/usr/bin:/bin";
    char* envp[] = {path_env, nullptr};
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      // As a shell started from a terminal would have them, even under nohup.
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
      dup2(p[1], 1);
      int null = ::open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 2);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      execve(argv[0], argv.data(), envp);
      _exit(127);
    }
    ::close(p[1]);
    out = p[0];
  }
  ~stalled_run() {
    if (out >= 0) ::close(out);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Reads its output to the end and returns its exit code.
  int drain() {
    char buf[4096];
    while (::read(out, buf, sizeof buf) > 0) {
    }
    return wait_end();
  }
  int wait_end() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool still_running() const { return waitpid(pid, nullptr, WNOHANG) == 0; }
};

// Waits (up to 20 s) until `path` exists.
bool appears(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (file_exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Enough messages that the progress output outgrows the pipe and the output
// buffer together.
constexpr int many = 600;

TEST(LockFile, ASecondRunWaitsForTheFirstThenRuns) {
  temp_dir dir;
  write_base(dir, many);
  stalled_run first(dir.path, {"--lock-file=toss.lck"});
  ASSERT_TRUE(appears(dir / "toss.lck"));
  EXPECT_EQ(read_file(dir / "toss.lck"), std::to_string(first.pid) + "\n");

  // Another spelling finds the same file, as every path of the program does.
  run_result second;
  std::thread waiting([&] {
    second = run_vornikal(dir.path, {"/Q", "--lock-file=TOSS.LCK", "--lock-wait=60"});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(first.still_running());
  EXPECT_EQ(read_file(dir / "toss.lck"), std::to_string(first.pid) + "\n");
  EXPECT_FALSE(file_exists(dir / "TOSS.LCK"));

  EXPECT_EQ(first.drain(), 0);
  waiting.join();
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, "");
  // The second run came after the whole first one and found every message
  // done: each is signed once.
  EXPECT_TRUE(all_messages_are(dir, many, once));
  EXPECT_FALSE(file_exists(dir / "toss.lck"));
}

// The id of a process that has ended.
pid_t ended_process() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(LockFile, AStaleLockIsTakenOverWithAWarning) {
  struct stale_case {
    std::string name, content;
    int age_s;
    std::string warning;
  };
  std::string dead = std::to_string(ended_process());
  const stale_case cases[] = {
      {"process not running", dead + "\n", 0,
       "Warning: stale lock file run.lck of process " + dead + " (not running) taken over.\n"},
      {"no number, old", "garbage", 120,
       "Warning: stale lock file run.lck (no process id, unchanged for a minute) taken over.\n"},
      {"empty, old", "", 61,
       "Warning: stale lock file run.lck (no process id, unchanged for a minute) taken over.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_base(dir, 1);
    write_file(dir / "run.lck", c.content);
    if (c.age_s) {
      timeval old[2] = {{time(nullptr) - c.age_s, 0}, {time(nullptr) - c.age_s, 0}};
      utimes((dir / "run.lck").c_str(), old);
    }
    run_result r = run_vornikal(dir.path, {"/Q", "--lock-file=run.lck", "--lock-wait=0"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, c.warning);
    EXPECT_TRUE(all_messages_are(dir, 1, once));
    EXPECT_FALSE(file_exists(dir / "run.lck"));
  }
}

TEST(LockFile, ABusyLockOutlastingTheWaitEndsTheRunWithNothingChanged) {
  struct busy_case {
    std::string name, content;
    std::vector<std::string> more_args;
    std::string err;
  };
  std::string me = std::to_string(getpid());
  const busy_case cases[] = {
      {"running process", me + "\n", {}, "Lock file run.lck is held by process " + me + ".\n"},
      {"no number yet", "", {}, "Lock file run.lck is held by another process.\n"},
      {"a dry run waits too",
       me + "\n",
       {"--dry-run"},
       "Lock file run.lck is held by process " + me + ".\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_base(dir, 2);
    write_file(dir / "run.lck", c.content);
    std::vector<std::string> args = {"--lock-file=run.lck", "--lock-wait=1", "/Erep.txt"};
    args.insert(args.end(), c.more_args.begin(), c.more_args.end());
    auto start = std::chrono::steady_clock::now();
    run_result r = run_vornikal(dir.path, args);
    // It waited for the lock, not just looked once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(r.exit_code, 249);
    EXPECT_EQ(r.out, banner_text);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir / "run.lck"), c.content);
    EXPECT_FALSE(file_exists(dir / "REP.TXT"));
    EXPECT_EQ(read_file(dir / "ECHO/2.MSG"), own_message());
  }
}

TEST(LockFile, LongOptionPathsGoThroughTheDriveMapInAnyCase) {
  temp_dir dir;
  write_base(dir, 1);
  write_file(dir / "fido/FIDO.LCK", std::to_string(getpid()) + "\n");
  std::vector<std::string> env = {"VORNIKAL_DRIVE_C=" + dir.path};
  run_result r = run_vornikal(
      dir.path,
      {"/Q", "--lock-file=c:\\Fido\\fido.lck", "--lock-wait=0", "--log=C:\\FIDO\\Run.Log"}, env);
  EXPECT_EQ(r.exit_code, 249);
  EXPECT_EQ(r.err,
            "Lock file c:\\Fido\\fido.lck is held by process " + std::to_string(getpid()) + ".\n");
  // The log is created with its name as written, in the directory found.
  EXPECT_NE(read_file(dir / "fido/Run.Log").find(r.err.substr(0, r.err.size() - 1)),
            std::string::npos);
}

TEST(LockFile, ALockThatCannotBeCreatedEndsTheRun) {
  struct create_case {
    std::string path, hint;
  };
  const create_case cases[] = {
      {"nodir/run.lck", "/nodir: No such file or directory"},
      {"lockdir", "/lockdir: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    temp_dir dir;
    write_base(dir, 1);
    std::filesystem::create_directory(dir / "lockdir");
    run_result r = run_vornikal(dir.path, {"/Q", "--lock-file=" + c.path});
    EXPECT_EQ(r.exit_code, 249);
    EXPECT_EQ(r.err, "Cannot create lock file " + c.path + ".\n  " + dir.path + c.hint + "\n");
    EXPECT_EQ(read_file(dir / "ECHO/2.MSG"), own_message());
  }
}

TEST(LockFile, RemovedAfterAFatalExit) {
  temp_dir dir;
  write_file(dir / "CONFIG.ZEZ", config);
  run_result r = run_vornikal(dir.path, {"/Q", "--lock-file=run.lck"});
  EXPECT_EQ(r.exit_code, 254);
  EXPECT_EQ(r.err, "Cannot open 'areas' file AREAS.BBS.\n  " + dir.path +
                       "/AREAS.BBS: No such file or directory\n");
  EXPECT_FALSE(file_exists(dir / "run.lck"));
}

TEST(LockFile, RemovedWhenASignalEndsTheRun) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    temp_dir dir;
    write_base(dir, many);
    stalled_run run(dir.path, {"--lock-file=run.lck"});
    ASSERT_TRUE(appears(dir / "run.lck"));
    kill(run.pid, sig);
    EXPECT_EQ(run.wait_end(), 128 + sig);
    EXPECT_FALSE(file_exists(dir / "run.lck"));
  }
}

TEST(MessageLock, AMessageAnotherProgramHoldsLockedIsLeftUnchanged) {
  temp_dir dir;
  write_base(dir, 3);
  std::string message_3 = read_file(dir / "ECHO/3.MSG");
  record_lock_holder holder(dir / "ECHO/3.MSG");
  run_result r = run_vornikal(dir.path, {"/Q", "--log=run.log"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err,
            "Warning: could not rewrite ECHO\\3.MSG; in use by another program.\n"
            "Warning: messages left unchanged: 1; areas not read: 0.\n");
  EXPECT_EQ(read_file(dir / "ECHO/3.MSG"), message_3);
  EXPECT_EQ(read_file(dir / "ECHO/2.MSG"), rewritten("Live Board (2:270/17)", once));
  EXPECT_EQ(read_file(dir / "ECHO/4.MSG"), rewritten("Live Board (2:270/17)", once));
  std::string log = read_file(dir / "run.log");
  EXPECT_NE(log.find("] Warning: could not rewrite ECHO\\3.MSG; in use by another program.\n"),
            std::string::npos);
  EXPECT_NE(log.find("3 messages above the marks, 2 rewritten, 1 left unchanged, 0 areas not "
                     "read, exit code 3,"),
            std::string::npos)
      << log;

  // Once the other program is done, the next run rewrites it.
  holder.release();
  r = run_vornikal(dir.path, {"/Q"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "ECHO/3.MSG"), rewritten("Live Board (2:270/17)", once));
}

}  // namespace
