/*
 * Checks DOS path resolution against real directory trees: files are stored under chosen
 * spellings, asked for under others, and the host path that comes back is compared with the stored
 * one. Resolution remembers directories between calls, so the tests that change the current
 * directory or wait for a new directory to show call forget_resolved_paths. Failed opens are
 * judged by what they leave in the shared path_failure record. Cases that need two names differing
 * only in case, or symbolic links, are left out where the host lacks them.
 */
#include "platform/host_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path_failure.h"
#include "support/drive_c_tree.h"
#include "support/environment.h"
#include "support/fixture.h"
#include "support/special_files.h"

namespace {

class HostPath : public drive_c_tree {
 protected:
  // The resolved host path relative to the tree, or "(none)".
  std::string resolve(const std::string& dos_path, bool may_create = false) {
    // A result inside the tree loses the root prefix, so the tree's own directory comes back as an
    // empty string, distinct from "(none)". A result outside the tree, such as a relative one,
    // comes back whole.
    std::string host;
    if (!resolve_host_path(dos_path, host, may_create)) return "(none)";
    if (host.compare(0, root.path.size(), root.path) == 0) return host.substr(root.path.size());
    return host;
  }
};

// Repeated and mixed separators count as one, and a trailing separator leaves none in the result.
// The last case fails because AREAS.BBS is a file and cannot serve as a directory on the way to X.
TEST_F(HostPath, EveryComponentIsFoundWhateverItsCase) {
  write_file(root / "Fido/Echo/Areas.Bbs", "x");
  write_file(root / "Fido/Echo/12.mSg", "x");
  struct {
    const char* dos_path;
    const char* host;
  } cases[] = {
      {"C:\\FIDO\\ECHO\\AREAS.BBS", "/Fido/Echo/Areas.Bbs"},
      {"c:\\fido\\echo\\areas.bbs", "/Fido/Echo/Areas.Bbs"},
      {"C:/FiDo//eChO\\\\aReAs.bBs", "/Fido/Echo/Areas.Bbs"},
      {"C:FIDO\\ECHO\\AREAS.BBS", "/Fido/Echo/Areas.Bbs"},
      {"C:\\FIDO\\ECHO\\12.MSG", "/Fido/Echo/12.mSg"},
      {"C:\\FIDO\\ECHO\\12.msg", "/Fido/Echo/12.mSg"},
      {"C:\\FIDO\\ECHO\\12.Msg", "/Fido/Echo/12.mSg"},
      {"C:\\FIDO\\ECHO\\", "/Fido/Echo"},
      {"C:\\FIDO\\ECHO\\13.MSG", "(none)"},
      {"C:\\FIDO\\MAIL\\AREAS.BBS", "(none)"},
      {"C:\\FIDO\\ECHO\\AREAS.BBS\\X", "(none)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_spelling(resolve(c.dos_path)), host_spelling(c.host)) << c.dos_path;
  }
}

// The order is exact, all-upper, all-lower, then byte order, where capitals sort before small
// letters. Asked for 1.MSg with 1.mSG and 1.Msg stored, the first three tries miss, and 1.Msg wins
// because 'M' (0x4D) is below 'm' (0x6D). Asked for AREAS.bbs, areas.bbs wins as the all-lower try
// although Areas.bbs comes first in byte order.
TEST_F(HostPath, ExactNameWinsThenUpperLowerThenByteOrder) {
  if (no_case_variants) GTEST_SKIP() << no_case_variants;
  struct {
    std::vector<std::string> stored;
    const char* asked;
    const char* found;
  } cases[] = {
      // Few letters: every spelling is tried directly.
      {{"1.msg", "1.MSG"}, "1.msg", "1.msg"},
      {{"1.msg", "1.MSG"}, "1.MSG", "1.MSG"},
      {{"1.msg", "1.MSG"}, "1.Msg", "1.MSG"},
      {{"1.msg", "1.Msg"}, "1.MSG", "1.msg"},
      {{"1.mSG", "1.Msg"}, "1.MSg", "1.Msg"},
      {{"1.mSG", "1.msG"}, "1.MSg", "1.mSG"},
      // More letters: the directory is read.
      {{"areas.bbs", "AREAS.BBS"}, "areas.bbs", "areas.bbs"},
      {{"areas.bbs", "AREAS.BBS"}, "Areas.bbs", "AREAS.BBS"},
      {{"areas.bbs", "Areas.bbs"}, "AREAS.bbs", "areas.bbs"},
      {{"aREAS.bbs", "Areas.BBS"}, "areas.BBS", "Areas.BBS"},
  };
  for (const auto& c : cases) {
    // Each case needs its own directory: a 1.msg left from the first case would be found by the
    // all-lower try in the fifth and hide the byte-order choice.
    temp_dir tree;
    for (const std::string& name : c.stored) write_file(tree / name, name);
    std::string host;
    ASSERT_TRUE(resolve_host_path(tree.path + "/" + c.asked, host, false)) << c.asked;
    EXPECT_EQ(host, tree.path + "/" + c.found) << c.asked;
  }
}

// The file matches the component exactly, yet the search must pass over it and go on to the
// all-upper directory.
TEST_F(HostPath, DirectoryComponentsTakeOnlyDirectories) {
  if (no_case_variants) GTEST_SKIP() << no_case_variants;
  write_file(root / "echo", "a file, not the area");
  write_file(root / "ECHO/1.MSG", "x");
  EXPECT_EQ(resolve("C:\\echo\\1.MSG"), "/ECHO/1.MSG");
}

TEST_F(HostPath, DriveLettersMapToTheirDirectories) {
  write_file(root / "echo/1.MSG", "x");
  struct {
    const char* dos_path;
    const char* host;
  } cases[] = {
      {"C:\\ECHO\\1.MSG", "/echo/1.MSG"},
      {"c:\\echo\\1.msg", "/echo/1.MSG"},
      {"C:ECHO\\1.MSG", "/echo/1.MSG"},
      {"C:\\", ""},
      {"C:", ""},
      {"D:\\ECHO\\1.MSG", "(none)"},
      {"D:", "(none)"},
  };
  for (const auto& c : cases) {
    // Compared as full paths, so that a bare drive is seen to give the root directory itself: an
    // empty host adds nothing to root.path, and its first character is the terminating nul, not
    // '('.
    std::string want = c.host[0] == '(' ? c.host : root.path + c.host;
    std::string host;
    std::string got = resolve_host_path(c.dos_path, host, false) ? host : "(none)";
    EXPECT_EQ(host_spelling(got), host_spelling(want)) << c.dos_path;
  }
  // An empty value must act like an unset one, and a value naming a missing directory must fail
  // too. Nothing is forgotten in between, since the variable is read at each lookup.
  set_env("VORNIKAL_DRIVE_D", "");
  EXPECT_EQ(resolve("D:\\"), "(none)");
  set_env("VORNIKAL_DRIVE_D", root.path + "/missing");
  EXPECT_EQ(resolve("D:\\"), "(none)");
}

TEST_F(HostPath, ADriveMovedBetweenLookupsIsFollowed) {
  temp_dir other;
  write_file(root / "ECHO/1.MSG", "x");
  write_file(other / "Echo/1.MSG", "x");
  std::string host;
  ASSERT_TRUE(resolve_host_path("C:\\ECHO\\1.MSG", host, false));
  EXPECT_EQ(host, root.path + "/ECHO/1.MSG");
  // The same DOS text was resolved just before, so its directory may be remembered under the old
  // drive. The remembered entry must not answer once the variable points elsewhere, even without
  // forget_resolved_paths().
  set_env("VORNIKAL_DRIVE_C", other.path);
  ASSERT_TRUE(resolve_host_path("C:\\ECHO\\1.MSG", host, false));
  EXPECT_EQ(host_spelling(host), host_spelling(other.path + "/Echo/1.MSG"));
}

TEST_F(HostPath, LeadingSeparatorIsTheRootAndOtherPathsTheCurrentDirectory) {
  write_file(root / "Sysop/Areas.BBS", "x");
  std::string dos_root = root.path;
  // With backslashes the path still begins with a separator and has no drive, so it must start at
  // the host root just as the '/' form does.
  for (char& c : dos_root) c = c == '/' ? '\\' : c;
  EXPECT_EQ(host_spelling(resolve(dos_root + "\\SYSOP\\AREAS.BBS")),
            host_spelling("/Sysop/Areas.BBS"));
  EXPECT_EQ(host_spelling(resolve(root.path + "/sysop/areas.bbs")),
            host_spelling("/Sysop/Areas.BBS"));

  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(root.path);
  // Relative DOS text means another directory after the move, so what was remembered is dropped
  // here, and again once the old directory is back. The results are checked only after that, so no
  // check runs in the moved directory.
  forget_resolved_paths();
  std::string host;
  bool found = resolve_host_path("SYSOP\\AREAS.BBS", host, false);
  std::string here;
  bool dot = resolve_host_path("", here, false);
  std::filesystem::current_path(cwd);
  forget_resolved_paths();
  EXPECT_TRUE(found);
  EXPECT_EQ(host_spelling(host), host_spelling("Sysop/Areas.BBS"));
  EXPECT_TRUE(dot);
  // The empty path has no components and gives the current directory as ".", not as an empty
  // string.
  EXPECT_EQ(here, ".");
}

// Permission to create does not override a match: report.txt still finds REPORT.TXT, so no second
// spelling appears. It covers only the last component, so a missing directory fails even then.
TEST_F(HostPath, ANewNameIsKeptAsWrittenOnlyWhenAsked) {
  write_file(root / "echo/REPORT.TXT", "x");
  EXPECT_EQ(host_spelling(resolve("C:\\ECHO\\New.Txt", true)), host_spelling("/echo/New.Txt"));
  EXPECT_EQ(resolve("C:\\ECHO\\New.Txt", false), "(none)");
  EXPECT_EQ(host_spelling(resolve("C:\\ECHO\\report.txt", true)),
            host_spelling("/echo/REPORT.TXT"));
  EXPECT_EQ(resolve("C:\\MISSING\\New.Txt", true), "(none)");
}

TEST_F(HostPath, APathHoldingANulNamesNothing) {
  write_file(root / "A.MSG", "x");
  // The length is given because a plain C string would end at the nul and name the existing A.MSG.
  // The 10 characters are the 8 of the path, the nul and the X.
  std::string with_nul("C:\\A.MSG\0X", 10);
  std::string host;
  // Creation is allowed here, so the failure shows that such a name is refused and not merely
  // missing.
  EXPECT_FALSE(resolve_host_path(with_nul, host, true));
}

}  // namespace

namespace {

// What a failed open leaves for the hint line: the host path tried (relative
// to the tree) and the reason, or the drive without a map.
std::string failure_after_open(const std::string& dos_path, open_mode mode,
                               const std::string& root) {
  // The record outlives a call, so it is emptied first; otherwise an earlier failure could pass
  // for this one.
  clear_path_failure();
  host_file fd = open_host_path(dos_path, mode);
  if (file_is_open(fd)) {
    close_host_file(fd);
    return "(opened)";
  }
  const path_failure_record& f = path_failure;
  if (f.unmapped_drive) return std::string("drive ") + f.unmapped_drive;
  std::string host = f.host_path;
  if (host.compare(0, root.size(), root) == 0) host = host.substr(root.size());
  // A reason in words takes precedence over the errno text, as for the dangling link, whose
  // refusal is worded by the resolver's side and not by strerror.
  return host + ": " + (f.reason.empty() ? std::strerror(f.error) : f.reason);
}

TEST_F(HostPath, AFailedOpenRecordsWhatTheHostTriedAndWhy) {
  write_file(root / "Echo/notes.txt", "x");
  write_file(root / "Echo/2.msg", "x");
  // Without symbolic links (Windows) the dangling link's case is left out.
  const bool links = !no_special_files;
  if (links) {
    ASSERT_TRUE(make_symlink(root / "nowhere", root / "Echo/LINK.TXT"));
  }
  const struct {
    const char* dos_path;
    open_mode mode;
    const char* failure;
  } cases[] = {
      // A missing name is shown as written, after the spellings found.
      {"C:\\ECHO\\MISSING.TXT", open_mode::read, "/Echo/MISSING.TXT: No such file or directory"},
      {"C:\\ECHO\\NONE\\2.MSG", open_mode::read, "/Echo/NONE: No such file or directory"},
      // A component that exists but is no directory, in its stored spelling.
      {"C:\\ECHO\\NOTES.TXT\\2.MSG", open_mode::read, "/Echo/notes.txt: Not a directory"},
      {"C:\\ECHO\\", open_mode::read, "/Echo: Is a directory"},
      {"D:\\ECHO\\2.MSG", open_mode::read, "drive D"},
      {"C:\\ECHO\\LINK.TXT", open_mode::write_empty,
       "/Echo/LINK.TXT: a symbolic link that points nowhere; not followed"},
      {"C:\\ECHO\\2.MSG", open_mode::read_write, "(opened)"},
  };
  for (const auto& c : cases) {
    if (!links && std::string(c.dos_path) == "C:\\ECHO\\LINK.TXT") continue;
    EXPECT_EQ(host_spelling(failure_after_open(c.dos_path, c.mode, root.path)),
              host_spelling(c.failure))
        << c.dos_path;
  }
  // Opening the link for writing would have created its target if the link had been followed.
  EXPECT_FALSE(file_exists(root / "nowhere"));
}

TEST_F(HostPath, HasDirectoryInAnySpellingAndForgetsItsListing) {
  write_file(root / "Jam/EchoMixed/x", "x");
  write_file(root / "Jam/upper.jhr", "x");
  std::string jam = root.path + "/Jam/";
  EXPECT_TRUE(has_directory(jam, "ECHOMIXED"));  // found through the listing
  EXPECT_TRUE(has_directory(jam, "echomixed"));
  EXPECT_TRUE(has_directory(jam, "EchoMixed"));
  EXPECT_FALSE(has_directory(jam, "UPPER.JHR"));  // a file is no directory
  EXPECT_FALSE(has_directory(jam, "ECHO"));
  // Made after the look-ups above have read the directory, so the kept listing does not hold it.
  // It is then asked for as lAtEr, a spelling that is not stored, so that an exact match cannot
  // find it where case matters.
  ASSERT_TRUE(std::filesystem::create_directory(jam + "Later"));
  // The listing is kept; where the file system finds any spelling, none is
  // made to be kept.
  if (!no_case_variants) {
    EXPECT_FALSE(has_directory(jam, "lAtEr"));
  }
  forget_resolved_paths();
  EXPECT_TRUE(has_directory(jam, "lAtEr"));
}

}  // namespace
