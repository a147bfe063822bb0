#include "platform/host_file.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

#include <string>

#include "platform/host_path.h"
#include "platform/plain_file.h"
#include "support/drive_c_tree.h"
#include "support/fixture.h"

namespace {

class HostFile : public drive_c_tree {};

// True while the system holds `f` open.
bool system_holds(host_file f) {
#ifdef _WIN32
  DWORD flags = 0;
  return GetHandleInformation(reinterpret_cast<HANDLE>(f.handle), &flags) != 0;
#else
  return fcntl(static_cast<int>(f.handle), F_GETFD) != -1;
#endif
}

// What each open mode does to a file that is there and to one that is not:
// whether it opens, what a read at 0 sees, and where a write of "new" lands.
TEST_F(HostFile, EachOpenModeOpensCreatesEmptiesAndAppendsAsNamed) {
  const struct {
    open_mode mode;
    bool opens_missing;
    const char* read_seen;  // from an existing "old", or null when not readable
    const char* after_write;
  } cases[] = {
      {open_mode::read, false, "old", "old"},
      {open_mode::read_write, false, "old", "new"},
      {open_mode::write_empty, true, nullptr, "new"},
      {open_mode::read_write_empty, true, "", "new"},
      {open_mode::append, true, nullptr, "oldnew"},
      {open_mode::read_append, true, "old", "oldnew"},
      {open_mode::append_lines, true, nullptr, "oldnew"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i);
    std::string name = "F";
    name += std::to_string(i++);
    std::string dos_path = "C:\\";
    dos_path += name;
    host_file missing = open_host_path(dos_path + ".NEW", c.mode);
    EXPECT_EQ(file_is_open(missing), c.opens_missing);
    EXPECT_EQ(file_exists(root / (name + ".NEW")), c.opens_missing);
    close_host_file(missing);
    EXPECT_FALSE(file_is_open(missing));  // closing makes it none

    write_file(root / name, "old");
    host_file f = open_host_path(dos_path, c.mode);
    ASSERT_TRUE(file_is_open(f));
    char buf[8] = {};
    bool read = plain_file_size(f) >= 0 && read_at(f, buf, plain_file_size(f), 0);
    if (c.read_seen) {
      EXPECT_TRUE(read && std::string(buf) == c.read_seen) << buf;
    }
    bool wrote = mode_appends(c.mode) ? append_once(f, "new") : write_at(f, "new", 3, 0);
    EXPECT_EQ(wrote, c.mode != open_mode::read);
    EXPECT_TRUE(close_host_file(f));
    EXPECT_EQ(read_file(root / name), c.after_write);
  }
}

TEST_F(HostFile, AnOwnerClosesWhatItHoldsUnlessReleased) {
  write_file(root / "A.TXT", "x");
  host_file kept, gone;
  {
    file_owner closed(open_host_path("C:\\A.TXT", open_mode::read));
    file_owner released(open_host_path("C:\\A.TXT", open_mode::read));
    ASSERT_TRUE(file_is_open(closed.file) && file_is_open(released.file));
    gone = closed.file;
    kept = released.release();
    EXPECT_FALSE(file_is_open(released.file));
  }
  EXPECT_FALSE(system_holds(gone));
  EXPECT_TRUE(is_regular_file(kept));
  close_host_file(kept);
}

}  // namespace
