// Odd entries in an area: things named like messages that are no regular
// file are never opened (and nothing hangs on a FIFO); empty, short, huge,
// unterminated and read-only messages come out exact or untouched.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "support/fixture.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "vornikal_version.h"

namespace {

using run_fixture::own_header;

const std::string old_tail =
    "--- Opus 1.03b\r * Origin: Old (2:270/17)\rSEEN-BY: 270/17\r\x01PATH: 270/17\r";
const std::string new_tail = "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION
                             "\r\n * Origin: Odd Board (2:270/17)\r\n"
                             "SEEN-BY: 270/17\r\n\x01PATH: 270/17\r\n";

bool is_type(const std::string& path, mode_t type) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

TEST(OddEntries, OnlyRegularMessagesAreTouchedAndEachComesOutExact) {
  temp_dir d;
  write_file(d / "CONFIG.ZEZ", "NODE 2:270/17\r\nORIGIN 2:270/17\r\n");
  write_file(d / "AREAS.BBS", "Odd Board ! Jane Sysop\r\nAREA\r\n");
  write_file(d / "AREA/1.MSG", high_water_bytes(1));
  const std::string plain = message_bytes(own_header(), "Hi.\r" + old_tail + '\0');
  write_file(d / "AREA/2.MSG", plain);
  ASSERT_EQ(mkdir((d / "AREA/4.MSG").c_str(), 0755), 0);
  // A FIFO, a link that points nowhere and a socket are a POSIX host's: wine
  // shows them to the Windows program as no file system of Windows has them.
  const bool posix_entries = !under_emulator();
  int sock = -1;
  if (posix_entries) {
    ASSERT_EQ(mkfifo((d / "AREA/3.MSG").c_str(), 0644), 0);
    ASSERT_EQ(symlink("NOWHERE.MSG", (d / "AREA/5.MSG").c_str()), 0);
    sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = d / "AREA/6.MSG";
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    sock_path.copy(addr.sun_path, sock_path.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  write_file(d / "AREA/7.MSG", plain);
  chmod((d / "AREA/7.MSG").c_str(), 0444);
  write_file(d / "AREA/8.MSG", "");
  const std::string short_one = message_bytes(own_header(), "").substr(0, 189);
  write_file(d / "AREA/9.MSG", short_one);
  std::string body;
  while (body.size() < 20u * 1024 * 1024) body += "A line of a very long message, over and over.\r";
  write_file(d / "AREA/10.MSG", message_bytes(own_header(), body + old_tail + '\0'));
  write_file(d / "AREA/11.MSG", message_bytes(own_header(), "No NUL.\r" + old_tail));
  std::string no_end = old_tail;
  no_end.pop_back();  // the last line has no line end either
  write_file(d / "AREA/12.MSG", message_bytes(own_header(), "No NUL, no CR.\r" + no_end));
  write_file(d / "AREA/13.MSG",
             message_bytes(own_header(), "After NUL.\r" + old_tail + '\0' + "left\r\n"));
  bool root_writes = access((d / "AREA/7.MSG").c_str(), W_OK) == 0;

  run_limits lim;
  lim.timeout_s = 30;
  run_result o = run_vornikal(d.path, {}, {}, lim);
  if (sock >= 0) close(sock);

  ASSERT_FALSE(o.hung);
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("Messages found:  9\n"), std::string::npos) << o.out;
  EXPECT_TRUE(is_type(d / "AREA/4.MSG", S_IFDIR));
  if (posix_entries) {
    EXPECT_TRUE(is_type(d / "AREA/3.MSG", S_IFIFO));
    EXPECT_TRUE(is_type(d / "AREA/5.MSG", S_IFLNK));
    EXPECT_FALSE(file_exists(d / "AREA/NOWHERE.MSG"));
    EXPECT_TRUE(is_type(d / "AREA/6.MSG", S_IFSOCK));
  }

  const std::string rewritten = message_bytes(own_header(), "Hi.\r" + new_tail + '\0');
  EXPECT_EQ(show_bytes(read_file(d / "AREA/2.MSG")), show_bytes(rewritten));
  // Where the run may write a read-only file (as root), it must do it right.
  EXPECT_EQ(read_file(d / "AREA/7.MSG"), root_writes ? rewritten : plain);
  EXPECT_EQ(read_file(d / "AREA/8.MSG"), "");
  EXPECT_EQ(read_file(d / "AREA/9.MSG"), short_one);
  EXPECT_TRUE(read_file(d / "AREA/10.MSG") == message_bytes(own_header(), body + new_tail + '\0'));
  EXPECT_EQ(show_bytes(read_file(d / "AREA/11.MSG")),
            show_bytes(message_bytes(own_header(), "No NUL.\r" + new_tail + '\0')));
  EXPECT_EQ(show_bytes(read_file(d / "AREA/12.MSG")),
            show_bytes(message_bytes(own_header(), "No NUL, no CR.\r" + new_tail + '\0')));
  // Bytes after the NUL are read as text: here one more (empty) kept line.
  EXPECT_EQ(show_bytes(read_file(d / "AREA/13.MSG")),
            show_bytes(message_bytes(own_header(), "After NUL.\r" + new_tail + "\r\n" + '\0')));
  if (!posix_entries)
    GTEST_SKIP() << emulator_skip << ": a FIFO, a link that points nowhere and a socket";
}

}  // namespace
