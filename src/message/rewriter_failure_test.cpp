/*
 * Makes rewrites run out of room by capping the file size in a child process, then checks the
 * bytes on disk and the warning. rewrite_with_size_limit forks, points the child's standard error
 * at a file, sets the cap and rewrites one message; the parent waits and returns that file's
 * content. Results reach the parent through the disk and the exit status alone, because the child
 * works on its own copy of the context. Both tests skip where no_file_size_limit is set.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/msg_area.h"
#include "message/origin_line.h"
#include "message/rewriter_test_setup.h"
#include "platform/text_copy.h"
#include "support/fixture.h"
#include "support/state.h"

namespace {

using RewriterFailure = fresh_state;

// Built by count, because a "\0" literal converted to a string would come out empty.
const std::string nul(1, '\0');

header_fields own_header() {
  header_fields h;
  h.orig_net = 234;
  h.orig_node = 5;
  // A recipient that the cases with fix_sysop replace, so their header is due to change along with
  // the tail.
  h.to = "Sysop";
  return h;
}

constexpr long long no_limit = -1;

// Rewrites the message in a child process whose files may not grow past
// `limit` bytes; returns what the child wrote on standard error.
#ifdef _WIN32
std::string rewrite_with_size_limit(run_context&, const std::string&, const std::string&,
                                    long long) {
  throw std::logic_error(no_file_size_limit);
}
#else
std::string rewrite_with_size_limit(run_context& ctx, const std::string& dos_path,
                                    const std::string& err_path, long long bytes) {
  const rlim_t limit = bytes == no_limit ? RLIM_INFINITY : static_cast<rlim_t>(bytes);
  // Output still buffered at the fork would otherwise be written by both processes.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(2);
    // The signal's default action would kill the child; ignored, a write past the cap fails with
    // an error that the rewriter can handle.
    signal(SIGXFSZ, SIG_IGN);
    // The cap holds for the child's standard error file too, so the expected warning has to fit
    // within the old message's size.
    rlimit size_limit{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0) _exit(3);
    rewrite_msg_file(ctx, dos_path.c_str());
    std::fflush(nullptr);
    // Leaves without running the exit handlers copied from the test program. It does not flush
    // stdio, hence the fflush before it.
    _exit(0);
  }
  int status = -1;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return read_file(err_path);
}
#endif

TEST_F(RewriterFailure, MessageThatCannotBeWrittenIsLeftAsItWas) {
  if (no_file_size_limit) GTEST_SKIP() << no_file_size_limit;
  std::string many_kept;
  // About 3370 bytes in 120 lines; each gains one byte when its CR becomes CR LF, so the new tail
  // cannot fit the old length.
  for (int i = 0; i < 120; ++i) many_kept += "SEEN-BY: 234/" + std::to_string(i) + " 1/2 3/4 5/6\r";
  struct failure_case {
    const char* name;
    std::string text;
    std::function<void(run_context&)> setup;
  };
  const failure_case cases[] = {
      {"longer tail", "Hello.\r--- Opus 1.03b\r * Origin: Old (1:234/5)\rSEEN-BY: 234/5 6\r" + nul,
       [](run_context&) {}},
      {"longer tail and sysop fix",
       "Hello.\r--- Opus 1.03b\r * Origin: Old (1:234/5)\rSEEN-BY: 234/5 6\r" + nul,
       [](run_context& ctx) { ctx.settings.fix_sysop = 1; }},
      // Kept lines that grow by their LF, an old tail of several 1024-byte
      // blocks to put back.
      {"long old tail", "Hello.\r---\r * Origin: Old (1:234/5)\r" + many_kept + nul,
       [](run_context&) {}},
      {"long old tail and sysop fix", "Hello.\r---\r * Origin: Old (1:234/5)\r" + many_kept + nul,
       [](run_context& ctx) { ctx.settings.fix_sysop = 1; }},
  };
  for (const failure_case& c : cases) {
    run_context ctx = own_system();
    c.setup(ctx);

    temp_dir dir;
    std::string before = message_bytes(own_header(), c.text);
    write_file(dir / "5.MSG", before);
    std::string dos_path = dir.path + "\\5.MSG";
    // With the cap at the old size, every old byte can be put back but the message cannot grow by
    // even one.
    std::string err =
        rewrite_with_size_limit(ctx, dos_path, dir / "err", static_cast<long long>(before.size()));
    EXPECT_EQ(show_bytes(read_file(dir / "5.MSG")), show_bytes(before)) << c.name;
    EXPECT_EQ(err, "Warning: could not rewrite " + dos_path + "; left unchanged.\n  " + dir.path +
                       "/5.MSG: File too large\n")
        << c.name;

    // With room the same message is rewritten.
    err = rewrite_with_size_limit(ctx, dos_path, dir / "err", no_limit);
    EXPECT_EQ(err, "") << c.name;
    std::string after = read_file(dir / "5.MSG");
    EXPECT_GT(after.size(), before.size()) << c.name;
    EXPECT_NE(after.find(my_origin), std::string::npos) << c.name;
  }
}

// Dropping the tear and origin lines shrinks the message from 240 bytes to 212: 190 of header, 7
// of body, 14 for the kept line with its LF, and the NUL. The cap at 240 is therefore never
// reached.
TEST_F(RewriterFailure, ShorterTailNeedsNoRoom) {
  if (no_file_size_limit) GTEST_SKIP() << no_file_size_limit;
  run_context ctx;
  ctx.settings.quiet = 1;
  ctx.settings.drop_tear = 1;
  add_own_address(ctx.addresses, "1:234/5", 234, 5);
  temp_dir dir;
  std::string before =
      message_bytes(own_header(), "Hello.\r---\r * Origin: Old (1:234/5)\rSEEN-BY: 1/2\r" + nul);
  write_file(dir / "5.MSG", before);
  std::string err = rewrite_with_size_limit(ctx, dir / "5.MSG", dir / "err",
                                            static_cast<long long>(before.size()));
  EXPECT_EQ(err, "");
  EXPECT_EQ(show_bytes(read_file(dir / "5.MSG")),
            show_bytes(before.substr(0, 197) + "SEEN-BY: 1/2\r\n" + nul));
}

}  // namespace
