/*
 * Checks the wildcard rules, the find_first/find_next search and check_directory, the last two on
 * real files below `root`, which the DOS paths reach as drive C:. Drive D: stands for one that is
 * not mapped. File names and patterns differ in case on purpose, as lookups must ignore it. Only
 * one search exists at a time, so a test either reads a search to its end or starts another to see
 * the first one abandoned.
 */
#include "platform/dir_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_path.h"
#include "support/drive_c_tree.h"
#include "support/fixture.h"
#include "support/special_files.h"

namespace {

using DirSearch = drive_c_tree;

// Every name of one search, sorted (the directory's order is its own).
std::vector<std::string> search(const std::string& pattern) {
  std::vector<std::string> names;
  for (const char* n = find_first(pattern, 0); n; n = find_next()) {
    // 8 characters, a dot and 3 more are the longest short name.
    EXPECT_LE(std::strlen(n), 12u);
    // The name is copied here, as the pointer holds only until the next search call.
    names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

using names = std::vector<std::string>;

// A '?' also matches where the name has already ended, so "1?.MSG" takes "1.MSG", but "?.MSG" has
// no room for "12.MSG". What follows a '*' in the same part is not compared: "A*B.MSG" takes
// "AXYZ.MSG". A pattern without a dot wants an empty extension, so "*" refuses "README.TXT" while
// "*.*" takes "README".
TEST(WildcardMatch, ComparesLikeDosFileControlBlocks) {
  struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.MSG", "1.MSG", true},
      {"*.MSG", "12345678.MSG", true},
      {"*.MSG", "ORIGIN.001", false},
      {"*.MSG", "1.MS", false},
      {"*.MSG", "1", false},
      {"*.msg", "12.MsG", true},
      {"origin.*", "ORIGIN.001", true},
      {"ORIGIN.*", "ORIGIN", true},
      {"ORIGIN.*", "ORIGINAL.001", false},
      {"ORIGIN.*", "ORIGI.001", false},
      {"?.MSG", "1.MSG", true},
      {"?.MSG", "12.MSG", false},
      {"1?.MSG", "1.MSG", true},
      {"1?.MSG", "12.MSG", true},
      {"ORIGIN.???", "ORIGIN", true},
      {"ORIGIN.??", "ORIGIN.001", false},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"*.*", "README", true},
      {"*.*", "A.B", true},
      {"A*B.MSG", "AXYZ.MSG", true},
      {"1.MSG", "1.msg", true},
      {"1.MSG", "11.MSG", false},
      {"*.MSG", "123456789.MSG", false},
      {"*.MSG", "A.B.MSG", false},
      {"*.*", ".MSG", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST_F(DirSearch, MaskZeroListsVisibleRegularShortNamedFilesOnly) {
  // Four of these must stay hidden: .3.MSG for its leading dot, LONGNAME1.MSG for 9 characters
  // before the dot, 4.MSGX for 4 after it and A.B.MSG for its second dot.
  for (const char* name : {"1.MSG", "2.msg", "ABCDEFGH.MSG", ".3.MSG", "LONGNAME1.MSG", "4.MSGX",
                           "A.B.MSG", "ORIGIN.001", "README"}) {
    write_file(root / (std::string("Area/") + name), "x");
  }
  std::string area = root / "Area/";
  ASSERT_TRUE(std::filesystem::create_directory(area + "5.MSG"));
  // Without FIFOs, sockets and links (Windows) the rest is listed the same,
  // less 7.MSG, the link to a regular file.
  const bool special = !no_special_files;
  // Declared outside the block so that the socket lasts until the searches are done.
  std::optional<bound_socket> sock;
  // Of these entries only 7.MSG is to be listed, as its link leads to a regular file. The link
  // 8.MSG leads nowhere, 10.MSG leads to a directory, and a FIFO or a socket is no regular file.
  if (special) {
    ASSERT_TRUE(make_fifo(area + "6.MSG", 0666));
    ASSERT_TRUE(make_symlink("1.MSG", area + "7.MSG"));
    ASSERT_TRUE(make_symlink("GONE.MSG", area + "8.MSG"));
    ASSERT_TRUE(make_symlink("5.MSG", area + "10.MSG"));
    sock.emplace(area + "9.MSG", false);
  }
  auto listed = [special](names n) {
    if (!special) std::erase(n, "7.MSG");
    return n;
  };

  EXPECT_EQ(search("C:\\AREA\\*.MSG"), listed({"1.MSG", "2.msg", "7.MSG", "ABCDEFGH.MSG"}));
  EXPECT_EQ(search("c:\\area\\origin.*"), (names{"ORIGIN.001"}));
  // No backslash follows the colon here, and the path still means the same directory.
  EXPECT_EQ(search("C:AREA\\*.*"),
            listed({"1.MSG", "2.msg", "7.MSG", "ABCDEFGH.MSG", "ORIGIN.001", "README"}));
  EXPECT_EQ(search("C:\\AREA\\?.MSG"), listed({"1.MSG", "2.msg", "7.MSG"}));
}

TEST_F(DirSearch, ANameWithoutWildcardsIsLookedUpDirectly) {
  write_file(root / "echo/43.MSG", "x");
  write_file(root / "echo/.44.MSG", "x");
  write_file(root / "echo/LONGNAME1.MSG", "x");
  ASSERT_TRUE(std::filesystem::create_directory(root / "echo/45.msg"));
  // The dot name, the long name and the directory 45.msg all exist, yet a direct lookup refuses
  // them just as a listing does. "C:\ECHO\" has nothing after its last separator to look for.
  struct {
    const char* pattern;
    const char* found;  // null: nothing
  } cases[] = {
      {"C:\\ECHO\\43.msg", "43.MSG"}, {"C:\\ECHO\\43.MSG", "43.MSG"},
      {"c:/echo/43.Msg", "43.MSG"},   {"C:\\ECHO\\42.msg", nullptr},
      {"C:\\ECHO\\.44.MSG", nullptr}, {"C:\\ECHO\\LONGNAME1.MSG", nullptr},
      {"C:\\ECHO\\45.MSG", nullptr},  {"C:\\ECHO\\", nullptr},
      {"C:\\NONE\\43.MSG", nullptr},  {"D:\\ECHO\\43.MSG", nullptr},
  };
  for (const auto& c : cases) {
    const char* got = find_first(c.pattern, 0);
    if (c.found) {
      ASSERT_NE(got, nullptr) << c.pattern;
      // Both sides go through host_spelling because a file system that finds any spelling gives
      // the name back as it was asked for.
      EXPECT_EQ(host_spelling(got), host_spelling(c.found)) << c.pattern;
    } else {
      EXPECT_EQ(got, nullptr) << c.pattern << " gave " << (got ? got : "");
    }
    // A direct lookup opens no listing, so there is never a second name, whether or not the first
    // was found.
    EXPECT_EQ(find_next(), nullptr) << c.pattern;
  }
}

TEST_F(DirSearch, MissingOrUnmappedDirectoriesGiveNothing) {
  write_file(root / "echo/1.MSG", "x");
  EXPECT_EQ(find_first("C:\\NONE\\*.MSG", 0), nullptr);
  EXPECT_EQ(find_first("D:\\ECHO\\*.MSG", 0), nullptr);
  // Here a regular file stands where the path needs a directory.
  EXPECT_EQ(find_first("C:\\ECHO\\1.MSG\\*.MSG", 0), nullptr);
  EXPECT_EQ(find_next(), nullptr);
}

// A listing reads the directory held for opening files in it. Files opened
// in other directories while it runs (more than are remembered) must not
// take its directory away, and a listing after another starts at the top.
TEST_F(DirSearch, AListingSurvivesLookUpsElsewhereAndStartsOverEachTime) {
  for (int i = 1; i <= 40; ++i) write_file(root / ("area/" + std::to_string(i) + ".MSG"), "x");
  for (const char* d : {"a", "b", "c", "d", "e", "f"})
    write_file(root / (std::string(d) + "/F.TXT"), "x");
  names want;
  for (int i = 1; i <= 40; ++i) want.push_back(std::to_string(i) + ".MSG");
  // Sorted as text, "10.MSG" comes before "2.MSG"; `got` is sorted the same way before the two are
  // compared.
  std::sort(want.begin(), want.end());

  // The second pass would miss names if the listing went on from where the first one stopped.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    names got;
    for (const char* n = find_first("C:\\AREA\\*.MSG", 0); n; n = find_next()) {
      got.push_back(n);
      // With 10 of the 40 names read, the listing is interrupted by lookups in six other
      // directories and by opening a file in its own.
      if (got.size() == 10) {
        std::string host;
        for (const char* d : {"A", "B", "C", "D", "E", "F"})
          EXPECT_TRUE(resolve_host_path(std::string("C:\\") + d + "\\F.TXT", host, false));
        host_file fd = open_host_path("C:\\AREA\\1.MSG", open_mode::read);
        EXPECT_TRUE(file_is_open(fd));
        close_host_file(fd);
      }
    }
    // find_next returns null both at the last name and after a read error; only this tells them
    // apart.
    EXPECT_FALSE(search_failed());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
}

TEST_F(DirSearch, ANewSearchStartsAfreshAndAbandonsTheOldOne) {
  write_file(root / "one/1.MSG", "x");
  write_file(root / "one/2.MSG", "x");
  write_file(root / "one/3.MSG", "x");
  write_file(root / "two/9.MSG", "x");

  EXPECT_EQ(search("C:\\ONE\\*.MSG"), (names{"1.MSG", "2.MSG", "3.MSG"}));
  // Reading to the end closed the listing, so asking once more gives null and does not start over.
  EXPECT_EQ(find_next(), nullptr);
  EXPECT_EQ(search("C:\\ONE\\*.MSG"), (names{"1.MSG", "2.MSG", "3.MSG"}));

  // Left after its first name, with two more to come that must not turn up in the next search.
  ASSERT_NE(find_first("C:\\ONE\\*.MSG", 0), nullptr);
  const char* n = find_first("C:\\TWO\\*.MSG", 0);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n, "9.MSG");
  EXPECT_EQ(find_next(), nullptr);
}

}  // namespace

namespace {

TEST_F(DirSearch, ADirectoryIsListableMissingOrUnreadable) {
  write_file(root / "echo/1.MSG", "x");
  write_file(root / "file", "x");
  // Only a name that does not exist on a mapped drive counts as missing. A path through a regular
  // file fails for another reason, as does the unmapped D:, and both are unreadable. A bare "C:"
  // is a directory too.
  const struct {
    const char* dos_dir;
    directory_state state;
  } cases[] = {
      {"C:\\ECHO\\", directory_listable},
      {"C:", directory_listable},
      // Missing on a mapped drive: a tosser has not made it yet.
      {"C:\\NONE\\", directory_missing},
      {"C:\\NONE\\DEEPER\\", directory_missing},
      {"C:\\FILE\\", directory_unreadable},
      {"C:\\FILE\\BELOW\\", directory_unreadable},
      {"C:\\ECHO\\1.MSG\\", directory_unreadable},
      {"D:\\ECHO\\", directory_unreadable},
  };
  for (const auto& c : cases) EXPECT_EQ(check_directory(c.dos_dir), c.state) << c.dos_dir;
}

}  // namespace
