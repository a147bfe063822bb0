// The Win32 host layer's own promises: long paths, opens that leave other
// programs working, mandatory locks that still let the lock file be read,
// file identity, drive letters, listings and the hint texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/host_calls.h"
#include "platform/win32/win32_text.h"
#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;

// Nothing is created or emptied here: the modes used below are read and read_write, so a missing
// file fails the open and a present one keeps its text.
host_file open_existing(const std::string& path, open_mode mode) {
  return open_file_at({}, path.c_str(), mode, open_how::existing);
}

TEST(Win32Host, PathsLongerThanMaxPathOpenAndList) {
  temp_dir d;
  // Each turn adds a name of some 32 characters, far below the limit for one name, until the path
  // has at least 300, past MAX_PATH (260).
  std::string dir = d.path;
  while (dir.size() < 300) dir += "/a_rather_long_directory_name_" + std::to_string(dir.size());
  fs::create_directories(fs::path(wide_path(dir)));
  const std::string file = dir + "/1.MSG";
  host_file f = open_file_at({}, file.c_str(), open_mode::write_empty, open_how::create_new);
  ASSERT_TRUE(file_is_open(f)) << errno;
  EXPECT_EQ(write_some_at(f, "abc", 3, 0), 3);
  close_host_file(f);
  EXPECT_EQ(probe_entry({}, file.c_str(), true), entry_type::regular);
  dir_listing l = open_listing(dir.c_str());
  ASSERT_NE(l.handle, nullptr);
  bool seen = false;
  // The name points into the listing and holds only until the next call, so the loop compares it
  // at once.
  listed_entry e;
  while (next_entry(l, e)) seen = seen || std::string(e.name) == "1.MSG";
  // next_entry returns false at the end and on a failed read alike; only errno tells them apart,
  // so it is checked before close_listing can change it.
  EXPECT_EQ(errno, 0);
  close_listing(l);
  EXPECT_TRUE(seen);
}

TEST(Win32Host, AnOpenFileCanStillBeWrittenAndRenamedByOthers) {
  temp_dir d;
  write_file(d / "2.MSG", "text");
  // This handle stays open throughout: its share flags are what let the second open and the rename
  // below succeed.
  host_file ours = open_existing(d / "2.MSG", open_mode::read_write);
  ASSERT_TRUE(file_is_open(ours));
  // Another program (here another handle) writes it and renames it.
  host_file theirs = open_existing(d / "2.MSG", open_mode::read_write);
  ASSERT_TRUE(file_is_open(theirs));
  EXPECT_EQ(write_some_at(theirs, "T", 1, 0), 1);
  close_host_file(theirs);
  // Renaming an open file needs FILE_SHARE_DELETE from every handle on it; without that flag in
  // share_all this fails with a sharing violation.
  EXPECT_TRUE(MoveFileExW(wide_path(d / "2.MSG").c_str(), wide_path(d / "3.MSG").c_str(), 0));
  char b = 0;
  // The handle follows the file and not its name, so it still reads after the rename and sees the
  // other handle's byte.
  EXPECT_EQ(read_some_at(ours, &b, 1, 0), 1);
  EXPECT_EQ(b, 'T');
  close_host_file(ours);
}

TEST(Win32Host, LocksAreExclusiveAndTheLockFileStaysReadable) {
  temp_dir d;
  write_file(d / "LINUX.JHR", "JAM\0header");
  write_file(d / "run.lck", "123\n");
  // The ranges differ: byte 0, the whole file, and one byte at 0x7FFFFFFF00000000.
  for (lock_kind kind : {lock_kind::first_byte, lock_kind::whole_file, lock_kind::lock_file}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::string path = kind == lock_kind::lock_file ? d / "run.lck" : d / "LINUX.JHR";
    // Windows locks belong to a handle: a second handle stands for another program.
    host_file a = open_existing(path, open_mode::read_write);
    host_file b = open_existing(path, open_mode::read_write);
    ASSERT_TRUE(file_is_open(a) && file_is_open(b));
    ASSERT_EQ(try_host_lock(a, kind), lock_state::taken);
    // The lock call never waits (LOCKFILE_FAIL_IMMEDIATELY), so a held lock is an answer here and
    // not a hang.
    EXPECT_EQ(try_host_lock(b, kind), lock_state::held_by_other);
    EXPECT_TRUE(host_lock_held_by_other(b, kind));
    if (kind == lock_kind::lock_file) {
      char text[4] = {};
      // All four bytes of "123\n" lie far below the locked byte. A lock on byte 0 would make this
      // read fail, since Windows enforces locks on reads too.
      EXPECT_EQ(read_some_at(b, text, 4, 0), 4) << "the holder's process id is read by others";
    }
    release_host_lock(a, kind);
    // When the lock is free this question takes it and lets it go, so the next line also shows
    // that nothing stays locked behind it.
    EXPECT_FALSE(host_lock_held_by_other(b, kind));
    EXPECT_EQ(try_host_lock(b, kind), lock_state::taken);
    release_host_lock(b, kind);
    close_host_file(a);
    close_host_file(b);
  }
}

TEST(Win32Host, SameFileIsTheVolumeAndIndexNotTheName) {
  temp_dir d;
  write_file(d / "run.lck", "1\n");
  write_file(d / "other.lck", "2\n");
  host_file f = open_existing(d / "run.lck", open_mode::read);
  ASSERT_TRUE(file_is_open(f));
  EXPECT_TRUE(same_file(f, (d / "run.lck").c_str()));
  // Another spelling of the name opens the same file where names ignore case, and volume and index
  // agree. other.lck shares the volume, so only its index tells it apart.
  EXPECT_TRUE(same_file(f, (d / "RUN.LCK").c_str()));
  EXPECT_FALSE(same_file(f, (d / "other.lck").c_str()));
  close_host_file(f);
}

TEST(Win32Host, ADriveLetterWithoutADriveIsNoRoot) {
  std::string root;
  EXPECT_TRUE(native_drive_root('C', root));
  EXPECT_EQ(root, "C:/");
  const DWORD drives = GetLogicalDrives();
  // Bit 0 stands for A, so Y is bit 24. The first letter without a drive is tested and ends the
  // test; if D to Y are all in use, nothing more is checked.
  for (char letter = 'Y'; letter > 'C'; --letter) {
    if (drives & (1u << (letter - 'A'))) continue;
    EXPECT_FALSE(native_drive_root(letter, root)) << letter;
    return;
  }
}

TEST(Win32Host, TheSystemsErrorsReadAsOnPosixHosts) {
  // Each row goes through both steps, Win32 error to errno and errno to text. ERROR_CRC has no
  // case of its own in errno_of and shows the default, EIO.
  const struct {
    DWORD error;
    int errno_value;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT, "No such file or directory"},
      {ERROR_PATH_NOT_FOUND, ENOENT, "No such file or directory"},
      {ERROR_ACCESS_DENIED, EACCES, "Permission denied"},
      {ERROR_SHARING_VIOLATION, EBUSY, "Device or resource busy"},
      {ERROR_LOCK_VIOLATION, EBUSY, "Device or resource busy"},
      {ERROR_DISK_FULL, ENOSPC, "No space left on device"},
      {ERROR_HANDLE_DISK_FULL, ENOSPC, "No space left on device"},
      {ERROR_WRITE_PROTECT, EROFS, "Read-only file system"},
      {ERROR_DIRECTORY, ENOTDIR, "Not a directory"},
      {ERROR_CRC, EIO, "Input/output error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errno_of(c.error), c.errno_value) << c.error;
    EXPECT_STREQ(error_text(c.errno_value), c.text) << c.error;
  }
}

TEST(Win32Host, ADirectoryOpenedAsAFileIsNamedSo) {
  temp_dir d;
  fs::create_directory(d / "SYSTEM5.BBS");
  host_file f = open_existing(d / "SYSTEM5.BBS", open_mode::read);
  EXPECT_FALSE(file_is_open(f));
  EXPECT_EQ(errno, EISDIR);
}

TEST(Win32Host, TheCurrentDirectoryComesWithSlashes) {
  std::string cwd;
  ASSERT_TRUE(current_dir(cwd));
  EXPECT_EQ(cwd.find('\\'), std::string::npos) << cwd;
  // Holds when the tests start on a drive letter; a network share's path would begin with two
  // slashes.
  EXPECT_EQ(cwd[1], ':') << cwd;
}

}  // namespace
