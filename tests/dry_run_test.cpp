// --dry-run on a base with every kind of message: nothing changes, and the
// messages it lists, with their old and new tails, are exactly those a real
// run then rewrites, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/record_lock_holder.h"
#include "support/run_fixture.h"
#include "support/run_vornikal.h"
#include "vornikal_version.h"

namespace {

using namespace run_fixture;

// Puts a hand-written text behind the fixture's own header. The caller adds the closing NUL
// itself, which lets 11.MSG go without one.
std::string own(const std::string& text) {
  return message_bytes(own_header(), text);
}
// Built by count, because a string made from the literal "\0" would be empty.
const std::string nul(1, '\0');

// Every kind of message the rewriter meets, in three areas.
void write_every_kind(const temp_dir& d) {
  write_file(d / "CONFIG.ZEZ", config);
  write_file(d / "AREAS.BBS",
             "Live Board ! Jane Sysop\r\nECHO\\MAIN MAIN\r\nECHO\\SIDE\r\nECHO\\QUIET QUIET\r\n");
  // A mark of 1 leaves the rest of MAIN open to the rewriter. SIDE has mark 3, so 4.MSG alone lies
  // above it, and in QUIET the mark equals the highest message.
  write_file(d / "ECHO/MAIN/1.MSG", high_water_bytes(1));
  write_file(d / "ECHO/MAIN/2.MSG", own_message());
  write_file(d / "ECHO/MAIN/3.MSG", own_message("---"));
  // With no tear line, the tail starts at the origin line instead.
  write_file(d / "ECHO/MAIN/4.MSG",
             own("No tear.\r * Origin: Old (2:270/17)\r" + kept_lines + nul));
  write_file(d / "ECHO/MAIN/5.MSG", own_message("--- OtherEd 2.0"));
  write_file(d / "ECHO/MAIN/6.MSG", foreign_message());
  write_file(d / "ECHO/MAIN/7.MSG", own("No origin line.\r--- Opus 1.03b\r" + nul));
  write_file(d / "ECHO/MAIN/8.MSG",
             own("Other address.\r--- Opus 1.03b\r * Origin: Old (2:270/99)\r" + nul));
  // Holds a control byte, a backslash, a high byte and DEL, to exercise the escapes of the dry
  // run. The \x01 escape ends before PATH because P is no hex digit.
  write_file(d / "ECHO/MAIN/9.MSG",
             own("Odd bytes.\r--- Opus 1.03b\r * Origin: Old (2:270/17)\rSEEN-BY: 270/17\r"
                 "\x01PATH: 270/17 C:\\x \xE9\x7F\r" +
                 nul));
  write_file(d / "ECHO/MAIN/10.MSG", own_message() + "JUNK AFTER THE NUL");
  // Neither a final CR nor a NUL, so the old tail runs to the end of the file.
  write_file(d / "ECHO/MAIN/11.MSG",
             own("Unterminated.\r--- Opus 1.03b\r * Origin: Old (2:270/17)\rSEEN-BY: 270/17"));
  write_file(d / "ECHO/MAIN/12.MSG", own_message());  // held locked by another program
  write_file(
      d / "ECHO/MAIN/13.MSG",
      own("CR LF.\r\n--- Opus 1.03b\r\n * Origin: Old (2:270/17)\r\nSEEN-BY: 270/17\r\n" + nul));
  write_file(d / "ECHO/SIDE/1.MSG", high_water_bytes(3));
  write_file(d / "ECHO/SIDE/2.MSG", own_message());
  write_file(d / "ECHO/SIDE/3.MSG", own_message());
  write_file(d / "ECHO/SIDE/4.MSG", own_message());
  write_file(d / "ECHO/QUIET/1.MSG", high_water_bytes(5));
  write_file(d / "ECHO/QUIET/5.MSG", own_message());
}

// The bytes behind a tail as the dry run shows it.
std::string unescape(const std::string& shown) {
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      out += shown[i];
      continue;
    }
    // A lone backslash at the end reads the string's terminating zero here, which falls through to
    // the failure below.
    char c = shown[++i];
    if (c == 'r')
      out += '\r';
    else if (c == 'n')
      out += '\n';
    else if (c == '0')
      out += '\0';
    else if (c == '\\')
      out += '\\';
    else if (c == 'x') {
      // Takes two hex digits, so \xE9 becomes the byte 233; the index then moves past them.
      out += static_cast<char>(std::stoi(shown.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      ADD_FAILURE() << "unknown escape in " << shown;
    }
  }
  return out;
}

struct shown_tail {
  std::string old_shown, new_shown;
};

// The messages listed by a dry run's standard output, by host path below the
// base, and its closing line.
std::map<std::string, shown_tail> listed(const std::string& out, std::string& total) {
  std::map<std::string, shown_tail> found;
  std::vector<std::string> lines;
  // Splits at line feeds and keeps a last line that has none.
  for (std::size_t at = 0, end; at < out.size(); at = end + 1) {
    end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
  }
  const std::string head = "Would rewrite ";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(head, 0) != 0) continue;
    // Message lines and the closing total begin alike. A line followed by a "  - " line is a
    // message, any other is taken as the total, such as "Would rewrite 8 messages in 2 areas."
    if (i + 2 >= lines.size() || lines[i + 1].rfind("  - ", 0) != 0) {
      total = lines[i];
      continue;
    }
    std::string path = lines[i].substr(head.size());
    // Turns ECHO\MAIN\2.MSG into ECHO/MAIN/2.MSG, the form of the keys that tree_files gives.
    for (char& c : path)
      if (c == '\\') c = '/';
    EXPECT_EQ(lines[i + 2].rfind("  + ", 0), 0u) << lines[i + 2];
    // Drops the four-character markers "  - " and "  + " and keeps the tails still escaped.
    found[path] = {lines[i + 1].substr(4), lines[i + 2].substr(4)};
    i += 2;
  }
  return found;
}

TEST(DryRun, ListsExactlyWhatARealRunRewritesAndChangesNothing) {
  struct dry_case {
    std::string name;
    std::vector<std::string> args;
    std::string total;
  };
  // The same base gives three more messages when /G1 is set. The quiet case also asks for a report
  // file, which the comparison below has to leave out.
  const dry_case cases[] = {
      {"quiet, report file", {"/Q", "/E+rep.txt"}, "Would rewrite 8 messages in 2 areas."},
      {"zonegate, progress shown", {"/G1"}, "Would rewrite 11 messages in 2 areas."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_every_kind(dir);
    // Lives to the end of the loop body, so 12.MSG is locked during both runs and both must end
    // with exit code 3.
    record_lock_holder holder(dir / "ECHO/MAIN/12.MSG");
    auto before = tree_files(dir);
    std::vector<std::string> dry_args = c.args;
    dry_args.push_back("--dry-run");
    // The tree comparison below therefore also fails if a dry run writes its log or report file.
    dry_args.push_back("--log=run.log");
    run_result dry = run_vornikal(dir.path, dry_args);
    ASSERT_EQ(dry.exit_code, 3) << dry.err;
    EXPECT_EQ(tree_files(dir), before) << "the dry run changed a file";
    std::string total;
    auto shown = listed(dry.out, total);
    EXPECT_EQ(total, c.total);

    // Same arguments without the dry-run and log options, on the tree the dry run left as it was.
    run_result real = run_vornikal(dir.path, c.args);
    ASSERT_EQ(real.exit_code, dry.exit_code);
    EXPECT_EQ(real.err, dry.err);
    EXPECT_EQ(real.exit_code, 3);
    EXPECT_EQ(real.err,
              "Warning: could not rewrite ECHO\\MAIN\\12.MSG; in use by another program.\n"
              "Warning: messages left unchanged: 1; areas not read: 0.\n");
    auto after = tree_files(dir);
    std::set<std::string> changed, listed_paths;
    for (const auto& [path, bytes] : after) {
      // A file the real run adds compares with an empty entry. REP.TXT is skipped because it is no
      // message.
      if (before[path] != bytes && path != "REP.TXT") changed.insert(path);
    }
    for (const auto& [path, tails] : shown) listed_paths.insert(path);
    // Equal sets rule out both a listed message that stays as it was and a rewritten one that was
    // not listed.
    EXPECT_EQ(listed_paths, changed);

    // Each new file is the old one up to the old tail, then the new tail.
    for (const auto& [path, tails] : shown) {
      SCOPED_TRACE(path);
      std::string old_file = before[path], new_file = after[path];
      std::string old_tail = unescape(tails.old_shown), new_tail = unescape(tails.new_shown);
      ASSERT_GE(new_file.size(), new_tail.size());
      // The new file must end with the new tail, so its start follows from the two sizes. The old
      // tail has to begin at the same offset.
      std::size_t at = new_file.size() - new_tail.size();
      EXPECT_EQ(new_file.substr(at), new_tail);
      EXPECT_EQ(new_file.substr(0, at), old_file.substr(0, at));
      EXPECT_EQ(old_file.substr(at, old_tail.size()), old_tail);
      // The old tail runs to the NUL, or to the end of an unterminated text.
      std::size_t nul_at = old_file.find(std::string(1, 0), 190);
      // The NUL counts as part of the tail, hence the 1. For 10.MSG the junk behind the NUL lies
      // outside the old tail.
      EXPECT_EQ(at + old_tail.size(), nul_at == std::string::npos ? old_file.size() : nul_at + 1);
    }
  }
}

TEST(DryRun, ShowsTheTailsWithEveryOddByteMadeVisible) {
  temp_dir dir;
  write_every_kind(dir);
  run_result dry = run_vornikal(dir.path, {"/Q", "--dry-run"});
  std::string total;
  auto shown = listed(dry.out, total);
  EXPECT_EQ(shown["ECHO/MAIN/9.MSG"].old_shown,
            "--- Opus 1.03b\\r * Origin: Old (2:270/17)\\rSEEN-BY: 270/17\\r\\x01PATH: 270/17 "
            "C:\\\\x \\xE9\\x7F\\r\\0");
  // The tear line gains the program's name and version, the origin text becomes the board name
  // from AREAS.BBS, and each CR becomes CR LF. The odd bytes stay as they were.
  EXPECT_EQ(shown["ECHO/MAIN/9.MSG"].new_shown,
            "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION
            "\\r\\n * Origin: Live Board (2:270/17)\\r\\nSEEN-BY: "
            "270/17\\r\\n\\x01PATH: 270/17 C:\\\\x \\xE9\\x7F\\r\\n\\0");
  EXPECT_EQ(shown["ECHO/MAIN/4.MSG"].old_shown,
            " * Origin: Old (2:270/17)\\rSEEN-BY: 270/17 18\\r\\x01PATH: 270/17\\r\\0");
  // The last four characters are the escapes for CR and NUL, so the junk after the NUL is not
  // shown.
  EXPECT_EQ(
      shown["ECHO/MAIN/10.MSG"].old_shown.substr(shown["ECHO/MAIN/10.MSG"].old_shown.size() - 4),
      "\\r\\0");
  // The report comes first, the total last; nothing else with /Q.
  EXPECT_EQ(dry.out.substr(0, banner_text.size() + 14), banner_text + "Would rewrite ");
  EXPECT_EQ(dry.out.substr(dry.out.size() - total.size() - 1), total + "\n");
}

TEST(DryRun, FailsWhereARealRunWouldAndCreatesNoReport) {
  temp_dir dir;
  write_every_kind(dir);
  // The missing directory is still noticed, although a dry run would not write the report anyway.
  run_result r = run_vornikal(dir.path, {"/Q", "--dry-run", "/Enodir/rep.txt"});
  EXPECT_EQ(r.exit_code, 252);
  EXPECT_EQ(r.err, "Cannot create file NODIR/REP.TXT.\n  " + dir.path +
                       "/NODIR: No such file or directory\n");
  // Nothing holds 12.MSG locked in this test, so the run ends with 0, and still no report appears.
  r = run_vornikal(dir.path, {"/Q", "--dry-run", "/Erep.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(file_exists(dir / "REP.TXT"));
}

}  // namespace
