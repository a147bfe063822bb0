// The lock file of --lock-file between real runs: a second run waits for the
// first, flock(1) in a script shares the lock both ways, a file left by an
// ended run never blocks, a busy lock outlasts the wait, what is no lock
// file is left alone, and the file is emptied on a fatal exit and on a
// signal and kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/flock_holder.h"
#include "support/record_lock_holder.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "vornikal_version.h"

namespace {

using namespace run_fixture;

const std::string once = "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION;

// Why a test with a Linux process's flock(2) lock is skipped under the
// emulator: wine's file locks are record locks and never meet it.
const char* const flock_skip = "the lock file held with flock(2) by a Linux process";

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
    std::vector<std::string> words = program_words();
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    // The emulator finds its prefix and server as run_vornikal lets it.
    for (const char* name : {"HOME", "WINEPREFIX", "WINEDEBUG", "WINESERVER"}) {
      const char* value = std::getenv(name);
      if (under_emulator() && value) env.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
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
      execve(argv[0], argv.data(), envp.data());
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

// Waits (up to 20 s) until `path` holds `text`.
bool comes_to_hold(const std::string& path, const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    if (file_exists(path) && read_file(path) == text) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits (up to 20 s) until the lock file at `path` names the run started as
// `pid`, and returns the line; empty when it never does. Under the emulator
// the run knows itself by wine's process id, not by the Linux one: any id
// line is taken.
std::string comes_to_name(const std::string& path, pid_t pid) {
  const std::string own = std::to_string(pid) + "\n";
  if (!under_emulator()) return comes_to_hold(path, own) ? own : "";
  static const std::regex id_line("[0-9]+\n");
  for (int i = 0; i < 2000; ++i) {
    const std::string text = file_exists(path) ? read_file(path) : "";
    if (std::regex_match(text, id_line)) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// The id of a process that has ended.
pid_t ended_process() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Enough messages that the progress output outgrows the pipe and the output
// buffer together.
constexpr int many = 600;

TEST(LockFile, ASecondRunWaitsForTheFirstThenRuns) {
  temp_dir dir;
  write_base(dir, many, 0);
  stalled_run first(dir.path, {"--lock-file=toss.lck"});
  const std::string first_id = comes_to_name(dir / "toss.lck", first.pid);
  ASSERT_NE(first_id, "");

  // Another spelling finds the same file, as every path of the program does.
  run_result second;
  std::thread waiting([&] {
    second = run_vornikal(dir.path, {"/Q", "--lock-file=TOSS.LCK", "--lock-wait=60"});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(first.still_running());
  EXPECT_EQ(read_file(dir / "toss.lck"), first_id);
  EXPECT_FALSE(file_exists(dir / "TOSS.LCK"));

  EXPECT_EQ(first.drain(), 0);
  waiting.join();
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, "");
  // The second run came after the whole first one and found every message
  // done: each is signed once.
  EXPECT_TRUE(all_messages_are(dir, many, once));
  // Kept for the next run, naming no process.
  EXPECT_TRUE(file_exists(dir / "toss.lck"));
  EXPECT_EQ(read_file(dir / "toss.lck"), "");
}

TEST(LockFile, AScriptSharesTheLockThroughTheFlockCommand) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << flock_skip;
  if (!have_flock_command()) GTEST_SKIP() << "no " << flock_command_path;
  const std::string dead = std::to_string(ended_process());
  struct held_case {
    std::string name, content, err;
  };
  // The command leaves the file as it finds it; one left by a killed run
  // still names that run.
  const held_case held_cases[] = {
      {"file made by the command", "", "Lock file run.lck is held by another process.\n"},
      {"file left by a killed run", dead + "\n",
       "Lock file run.lck is held by process " + dead + ".\n"},
  };
  for (const auto& c : held_cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_base(dir, 2, 0);
    if (!c.content.empty()) write_file(dir / "run.lck", c.content);
    flock_command script(dir / "run.lck");
    run_result r = run_vornikal(dir.path, {"--lock-file=run.lck", "--lock-wait=1"});
    EXPECT_EQ(r.exit_code, 249);
    EXPECT_EQ(r.out, banner_text);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir / "run.lck"), c.content);
    EXPECT_EQ(read_file(dir / "ECHO/2.MSG"), own_message());
  }

  // A run waits while the script holds the lock, and goes on once it is let go.
  {
    temp_dir dir;
    write_base(dir, 2, 0);
    auto script = std::make_unique<flock_command>(dir / "run.lck");
    run_result r;
    std::thread waiting([&] {
      r = run_vornikal(dir.path, {"/Q", "--lock-file=run.lck", "--lock-wait=60"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(read_file(dir / "ECHO/2.MSG"), own_message());
    script->let_go();
    waiting.join();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(all_messages_are(dir, 2, once));
    EXPECT_EQ(read_file(dir / "run.lck"), "");
  }

  // The script waits for a run in the same way.
  {
    temp_dir dir;
    write_base(dir, many, 0);
    stalled_run run(dir.path, {"--lock-file=run.lck"});
    ASSERT_TRUE(comes_to_hold(dir / "run.lck", std::to_string(run.pid) + "\n"));
    auto flock_now = [&](const char* option) {
      std::string command =
          std::string(flock_command_path) + " " + option + " " + dir.path + "/run.lck true";
      return WEXITSTATUS(std::system(command.c_str()));
    };
    EXPECT_EQ(flock_now("-n"), 1);
    EXPECT_EQ(read_file(dir / "run.lck"), std::to_string(run.pid) + "\n");
    EXPECT_EQ(run.drain(), 0);
    EXPECT_EQ(flock_now("-n"), 0);
  }
}

TEST(LockFile, AFileLeftByAnEndedRunIsTakenWithoutAWord) {
  struct left_case {
    std::string name, content;
    int age_s;
  };
  const std::string dead = std::to_string(ended_process());
  // Whatever a holder left, only a held lock makes a run wait: a number is
  // for people, and a running process it names may be another one by now.
  const left_case cases[] = {
      {"a process not running", dead + "\n", 0},
      {"CR LF after the number", dead + "\r\n", 0},
      {"no line end", dead, 0},
      {"a running process", std::to_string(getpid()) + "\n", 0},
      {"empty, just made", "", 0},
      {"empty, old", "", 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_base(dir, 1, 0);
    write_file(dir / "run.lck", c.content);
    if (c.age_s) {
      timeval old[2] = {{time(nullptr) - c.age_s, 0}, {time(nullptr) - c.age_s, 0}};
      utimes((dir / "run.lck").c_str(), old);
    }
    run_result r = run_vornikal(dir.path, {"/Q", "--lock-file=run.lck", "--lock-wait=0"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(all_messages_are(dir, 1, once));
    EXPECT_EQ(read_file(dir / "run.lck"), "");
  }
}

// Another process's flock(2) lock on a file: as another run holds it.
struct held_lock {
  int fd = -1;
  explicit held_lock(const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
      throw std::runtime_error("cannot lock " + path);
  }
  ~held_lock() { ::close(fd); }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;
};

TEST(LockFile, ABusyLockOutlastingTheWaitEndsTheRunWithNothingChanged) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << flock_skip;
  struct busy_case {
    std::string name, content;
    std::vector<std::string> more_args;
    std::string err;
  };
  const std::string me = std::to_string(getpid());
  const std::string dead = std::to_string(ended_process());
  const busy_case cases[] = {
      {"running process", me + "\n", {}, "Lock file run.lck is held by process " + me + ".\n"},
      {"no number yet", "", {}, "Lock file run.lck is held by another process.\n"},
      {"a number of no running process",
       dead + "\r\n",
       {},
       "Lock file run.lck is held by process " + dead + ".\n"},
      {"a dry run waits too",
       me + "\n",
       {"--dry-run"},
       "Lock file run.lck is held by process " + me + ".\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_base(dir, 2, 0);
    write_file(dir / "run.lck", c.content);
    held_lock other_run(dir / "run.lck");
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

TEST(LockFile, AFileReplacedWhileARunWaitsIsWaitedForAgain) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << flock_skip;
  if (!have_flock_command()) GTEST_SKIP() << "no " << flock_command_path;
  temp_dir dir;
  write_base(dir, 2, 0);
  auto first = std::make_unique<flock_command>(dir / "run.lck");
  run_result r;
  std::thread waiting([&] {
    r = run_vornikal(dir.path, {"/Q", "--lock-file=run.lck", "--lock-wait=60"});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Someone moves the file away and a script locks a new one at the path:
  // the old file's lock no longer serialises anything.
  std::filesystem::rename(dir / "run.lck", dir / "old.lck");
  auto second = std::make_unique<flock_command>(dir / "run.lck");
  first->let_go();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(read_file(dir / "ECHO/2.MSG"), own_message());
  EXPECT_EQ(read_file(dir / "old.lck"), "");
  second->let_go();
  waiting.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(all_messages_are(dir, 2, once));
}

TEST(LockFile, LongOptionPathsGoThroughTheDriveMapInAnyCase) {
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": " << flock_skip;
  temp_dir dir;
  write_base(dir, 1, 0);
  write_file(dir / "fido/FIDO.LCK", std::to_string(getpid()) + "\n");
  held_lock other_run(dir / "fido/FIDO.LCK");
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

TEST(LockFile, WhatIsNoLockFileIsRefusedAndLeftAsItWas) {
  struct refused_case {
    std::string name, path;
    std::string file;  // on the host
    std::function<void(const temp_dir&)> make;
  };
  auto text_file = [](const std::string& name, const std::string& bytes) {
    return [=](const temp_dir& d) { write_file(d / name, bytes); };
  };
  const refused_case cases[] = {
      {"the configuration file", "CONFIG.ZEZ", "CONFIG.ZEZ", [](const temp_dir&) {}},
      {"the areas file in another spelling", "areas.bbs", "AREAS.BBS", [](const temp_dir&) {}},
      {"a text", "notes.txt", "notes.txt", text_file("notes.txt", "Call the hub on Monday.\n")},
      {"a number and a word", "run.lck", "run.lck", text_file("run.lck", "1234 vornikal\n")},
      {"a number after blanks", "run.lck", "run.lck", text_file("run.lck", "      1234\n")},
      {"two line ends", "run.lck", "run.lck", text_file("run.lck", "1234\n\n")},
      {"a bare line end", "run.lck", "run.lck", text_file("run.lck", "\n")},
      {"a number too long for a process id", "run.lck", "run.lck",
       text_file("run.lck", "12345678901\n")},
      {"a directory", "run.lck", "run.lck",
       [](const temp_dir& d) { std::filesystem::create_directory(d / "run.lck"); }},
      {"a FIFO", "run.lck", "run.lck",
       [](const temp_dir& d) { mkfifo((d / "run.lck").c_str(), 0644); }},
      {"a link to a lock file", "run.lck", "run.lck",
       [](const temp_dir& d) {
         write_file(d / "real.lck", "");
         std::filesystem::create_symlink("real.lck", d / "run.lck");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wine opens through a host link unseen: the program cannot refuse it.
    if (under_emulator() && c.name == "a link to a lock file") continue;
    temp_dir dir;
    write_base(dir, 2, 0);
    c.make(dir);
    struct stat before {};
    ASSERT_EQ(lstat((dir / c.file).c_str(), &before), 0);
    auto files = tree_files(dir);
    // Without /Q: the configuration's lines would show had it been read.
    run_result r = run_vornikal(dir.path, {"--lock-file=" + c.path, "--lock-wait=0", "/Erep.txt"});
    EXPECT_EQ(r.exit_code, 249);
    EXPECT_EQ(r.out, banner_text);
    EXPECT_EQ(r.err, "Lock file " + c.path + " is not a lock file.\n");
    struct stat after {};
    ASSERT_EQ(lstat((dir / c.file).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(tree_files(dir), files);
  }
  if (under_emulator()) GTEST_SKIP() << emulator_skip << ": a symbolic link made by the test";
}

TEST(LockFile, ALockThatCannotBeCreatedEndsTheRun) {
  temp_dir dir;
  write_base(dir, 1, 0);
  run_result r = run_vornikal(dir.path, {"/Q", "--lock-file=nodir/run.lck"});
  EXPECT_EQ(r.exit_code, 249);
  EXPECT_EQ(r.err, "Cannot create lock file nodir/run.lck.\n  " + dir.path +
                       "/nodir: No such file or directory\n");
  EXPECT_EQ(read_file(dir / "ECHO/2.MSG"), own_message());
}

TEST(LockFile, EmptiedAndKeptAfterAFatalExit) {
  temp_dir dir;
  write_file(dir / "CONFIG.ZEZ", config);
  run_result r = run_vornikal(dir.path, {"/Q", "--lock-file=run.lck"});
  EXPECT_EQ(r.exit_code, 254);
  EXPECT_EQ(r.err, "Cannot open 'areas' file AREAS.BBS.\n  " + dir.path +
                       "/AREAS.BBS: No such file or directory\n");
  EXPECT_TRUE(file_exists(dir / "run.lck"));
  EXPECT_EQ(read_file(dir / "run.lck"), "");
}

TEST(LockFile, EmptiedWhenASignalEndsTheRun) {
  if (under_emulator())
    GTEST_SKIP() << emulator_skip << ": POSIX signals (SIGTERM, SIGINT, SIGHUP) end the run";
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    temp_dir dir;
    write_base(dir, many, 0);
    stalled_run run(dir.path, {"--lock-file=run.lck"});
    ASSERT_TRUE(comes_to_hold(dir / "run.lck", std::to_string(run.pid) + "\n"));
    kill(run.pid, sig);
    EXPECT_EQ(run.wait_end(), 128 + sig);
    EXPECT_TRUE(file_exists(dir / "run.lck"));
    EXPECT_EQ(read_file(dir / "run.lck"), "");
  }
}

TEST(MessageLock, AMessageAnotherProgramHoldsLockedIsLeftUnchanged) {
  temp_dir dir;
  write_base(dir, 3, 0);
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
