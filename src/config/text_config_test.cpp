/*
 * Feeds small keyword files to the reader and checks the stored addresses, the origin, the printed
 * list and the warnings. Most tests write a temporary file and read it through the fixture; read
 * errors use a failing file passed to read_text_config_from. The zone is carried from line to
 * line, so many cases depend on the order of their lines. Runs that must end are checked in a
 * child process by exit code and error text.
 */
#include "config/text_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/address_table.h"
#include "config/settings.h"
#include "platform/dos_file.h"
#include "support/failing_file.h"
#include "support/fixture.h"
#include "support/state.h"

namespace {

using ::testing::ExitedWithCode;

// Owns what a reader refers to, since each read builds a new text_config_reader on these records.
struct TextConfig : fresh_state {
  temp_dir dir;
  std::string path = dir / "CONFIG.ZEZ";
  settings_record settings;
  own_address_record own;
  std::uint16_t current_zone = 0;  // the reader's, before and after a read

  // The process's state and this test's records as they start.
  void reset_state() {
    ::reset_state();
    // The records are assigned new values while the directory and path stay, so the next case
    // writes over the same file.
    settings = settings_record{};
    own = own_address_record{};
    current_zone = 0;
  }

  void read_config(const std::string& config_path) {
    text_config_reader reader{settings, own, current_zone};
    read_text_config(reader, config_path);
    // The reader works on its own copy of the zone, so the value it ends with has to be copied
    // back to be seen here.
    current_zone = reader.current_zone;
  }

  void read_config_from(dos_file& f) {
    text_config_reader reader{settings, own, current_zone};
    read_text_config_from(reader, f, path);
  }

  // Reads `content` as the configuration; returns what went to standard output.
  std::string read(const std::string& content) {
    write_file(path, content);
    ::testing::internal::CaptureStdout();
    read_config(path);
    return ::testing::internal::GetCapturedStdout();
  }

  // Stops at the count, so texts left in the table beyond it are not reported.
  std::vector<std::string> entry_texts() const {
    std::vector<std::string> texts;
    for (int i = 0; i < own.count; ++i) texts.push_back(own.table[i].text);
    return texts;
  }
};

TEST_F(TextConfig, AddressParserFollowsItsTable) {
  struct parser_case {
    const char* word;
    std::uint16_t zone_before;
    std::vector<std::string> entries;  // the last one shows current_zone afterwards
  };
  // The closing line "NODE 1/1" has no zone and so reveals the one in force. "4:712" stores
  // nothing but still sets the zone to 4, while in "712/" the slash makes 712 a net and the zone
  // stays 5. Other separators do not matter: "3.712.501" gives 3:712/501. Parsing stops after four
  // numbers, which drops the 9 of "501.7.9". Numbers wrap at 16 bits: 70000 - 65536 = 4464.
  const parser_case cases[] = {
      {"3:712/501", 7, {"3:712/501", "3:1/1"}},
      {"712/502", 3, {"3:712/502", "3:1/1"}},
      {"712/502.7", 3, {"3:712/502.7", "3:1/1"}},
      {"3:712/501.0", 9, {"3:712/501.0", "3:1/1"}},
      {"712/502", 0, {"0:712/502", "0:1/1"}},
      {"4:712", 9, {"4:1/1"}},
      {"712", 9, {"712:1/1"}},
      {"712/", 5, {"5:1/1"}},
      {"none", 5, {"5:1/1"}},
      {"3.712.501", 9, {"3:712/501", "3:1/1"}},
      {"3:712/501x9", 9, {"3:712/501.9", "3:1/1"}},
      {"3:712/501.7.9", 9, {"3:712/501.7", "3:1/1"}},
      {"zone2:net270/node17", 9, {"2:270/17", "2:1/1"}},
      {"/712/501", 6, {"6:712/501", "6:1/1"}},
      {"70000:712/501", 0, {"4464:712/501", "4464:1/1"}},
      {"65535:65535/65535.65535", 0, {"65535:65535/65535.65535", "65535:1/1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    reset_state();
    // This has to follow reset_state(), which sets the zone to 0.
    current_zone = c.zone_before;
    read(std::string("NODE ") + c.word + "\nNODE 1/1\n");
    EXPECT_EQ(entry_texts(), c.entries);
  }
}

TEST_F(TextConfig, PrintsTheAddressesAndTakesTheOrigin) {
  // The AKA lines name no zone and take 3 from the line before them.
  const std::string file = "NODE 3:712/501\nAKA 712/502\nAKA 712/502.7\nORIGIN 3:712/501\n";
  EXPECT_EQ(read(file), "Processing for nodes:\n  3:712/501\n  3:712/502\n  3:712/502.7\n");
  EXPECT_EQ(entry_texts(), (std::vector<std::string>{"3:712/501", "3:712/502", "3:712/502.7"}));
  // Net and node are also kept as numbers; a point, as in the third address, appears in the text
  // alone.
  EXPECT_EQ(own.table[1].net, 712);
  EXPECT_EQ(own.table[1].node, 502);
  EXPECT_STREQ(settings.origin_address, "3:712/501");
  EXPECT_EQ(settings.origin_enabled, 1);

  reset_state();
  settings.quiet = 1;
  EXPECT_EQ(read(file), "");
  EXPECT_EQ(own.count, 3);
}

TEST_F(TextConfig, KeywordsInAnyCaseIndentedWithAnyLineEnd) {
  using namespace std::string_literals;
  // Keywords are compared as whole words, so ";" and "NODEX" match nothing. The extra CR stays in
  // the operand, where the address parser skips it as a non-digit. The s suffix keeps the
  // characters after the NUL; without it the string would end there and the last two lines would
  // never reach the file.
  const std::string file =
      "; NODE 1:1/9\r\n"
      "NODEX 1:1/9\r\n"
      "node 1:1/1 words after the operand\r\n"
      "  \tAka\t1:1/2\n"
      "\n"
      "NODE\n"
      "NODE 1:1/3\r\r\n"   // a lone CR is an ordinary character
      "NODE 1:1/5\0 7\n"s  // a NUL ends the line's text
      "oRiGiN 1:1/1\r\n"
      "AKA 1:1/6";  // the last line counts without a line end
  read(file);
  EXPECT_EQ(entry_texts(), (std::vector<std::string>{"1:1/1", "1:1/2", "1:1/3", "1:1/5", "1:1/6"}));
  // The address is copied as it stands, so this also shows that the CR of a CR LF line end is gone
  // before the line is split.
  EXPECT_STREQ(settings.origin_address, "1:1/1");
}

TEST_F(TextConfig, ALongLineIsReadInPiecesOf131Characters) {
  // Only with pieces of exactly 131 characters does the rest begin with a keyword.
  read(std::string(131, 'x') + "NODE 3:4/5\nNODE 1:2/3\n");
  EXPECT_EQ(entry_texts(), (std::vector<std::string>{"3:4/5", "1:2/3"}));
}

TEST_F(TextConfig, SectionModeReadsOnlyOurSections) {
  struct section_case {
    const char* name;
    bool section_mode;
    std::string file;
    std::vector<std::string> entries;
  };
  // In section mode lines are skipped until BEGIN VORNIKAL and again after END VORNIKAL; without
  // it both words are just unknown keywords. Skipped lines are not parsed at all, so in the last
  // case zone 5 is never seen and "1/1" becomes 0:1/1.
  const section_case cases[] = {
      {"whole file without section mode",
       false,
       "NODE 1:1/1\nBEGIN VORNIKAL\nNODE 1:1/2\nEND VORNIKAL\nNODE 1:1/3\n",
       {"1:1/1", "1:1/2", "1:1/3"}},
      {"two sections",
       true,
       "NODE 1:1/9\nBEGIN VORNIKAL\nNODE 1:1/1\nEND VORNIKAL\nNODE 1:1/8\n"
       "  begin\tvornikal extra\nAKA 1:1/2\nend Vornikal\nNODE 1:1/7\n",
       {"1:1/1", "1:1/2"}},
      {"last section without END",
       true,
       "BEGIN VORNIKAL\nNODE 1:1/1\nNODE 1:1/2",
       {"1:1/1", "1:1/2"}},
      {"END of another kind does not end it",
       true,
       "BEGIN VORNIKAL\nEND OTHER\nEND\nNODE 1:1/1\n",
       {"1:1/1"}},
      {"other programs' sections are skipped",
       true,
       "BEGIN OTHER\nNODE 1:1/9\nEND OTHER\nBEGIN\nNODE 1:1/8\nBEGIN VORNIKAL\nNODE 1:1/1\n",
       {"1:1/1"}},
      {"a zone outside the section is never taken",
       true,
       "NODE 5:1/9\nBEGIN VORNIKAL\nNODE 1/1\n",
       {"0:1/1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    settings.section_mode = c.section_mode;
    read(c.file);
    EXPECT_EQ(entry_texts(), c.entries);
  }
}

TEST_F(TextConfig, OriginTakesTheLastOperandAndNeverACutOne) {
  // 25 characters and the NUL fill the 26-byte origin_address exactly; one more is refused.
  const std::string fits(25, '1');
  const std::string too_long(26, '2');
  ::testing::internal::CaptureStderr();
  // A later operand replaces an earlier one, but a bare ORIGIN and one that is too long leave the
  // stored text alone. The word "more" is ignored because just the first word after the keyword is
  // used.
  read("ORIGIN 1:1/1\nORIGIN\nORIGIN " + fits + " more\nORIGIN " + too_long + "\nNODE 1:1/1\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: ORIGIN address too long, ignored: " + too_long + "\n");
  EXPECT_EQ(std::string(settings.origin_address), fits);
  EXPECT_EQ(settings.origin_enabled, 1);

  reset_state();
  read("ORIGIN\nNODE 1:1/1\n");
  // Without an operand the keyword does not switch the origin line on.
  EXPECT_EQ(settings.origin_enabled, 0);
}

TEST_F(TextConfig, KeepsTheFirstTwentyAddressesWithOneWarning) {
  std::string file, printed = "Processing for nodes:\n";
  // Of 23 addresses the first 20 are stored and printed. The other three are merely counted, and
  // the single warning follows once the whole file is read.
  for (int i = 1; i <= 23; ++i) {
    file += "AKA 2:270/" + std::to_string(i) + "\n";
    if (i <= 20) printed += "  2:270/" + std::to_string(i) + "\n";
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read(file), printed);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: only 20 own addresses kept, 3 left out.\n");
  EXPECT_EQ(own.count, 20);
  EXPECT_STREQ(own.table[19].text, "2:270/20");
}

TEST_F(TextConfig, EndsTheRunWithoutAnUsableAddress) {
  const std::string no_address = "^No valid node addresses found in file " + regex_literal(path) +
                                 "\\.\n  " + regex_literal(path) +
                                 ": no NODE or AKA line with an address";
  // An ORIGIN does not count as an own address, and "4:712" has no node. The third file has usable
  // addresses but never opens our section, so the message names the section as well.
  const std::pair<bool, std::string> cases[] = {
      {false, ""},
      {false, "ORIGIN 1:1/1\nNODE\nNODE 4:712\nAKA none\nSOMETHING 1:1/1\n"},
      {true, "NODE 1:1/1\nBEGIN OTHER\nNODE 1:1/2\n"},
  };
  for (const auto& [section_mode, file] : cases) {
    SCOPED_TRACE(file);
    write_file(path, file);
    settings.section_mode = section_mode;
    settings.quiet = 1;
    EXPECT_EXIT(read_config(path), ExitedWithCode(253),
                no_address + (section_mode ? " in a BEGIN VORNIKAL section\n$" : "\n$"));
  }
}

TEST_F(TextConfig, AFileThatCannotBeOpenedEndsTheRunWith254) {
  const std::string missing = dir / "MISSING.ZEZ";
  EXPECT_EXIT(read_config(missing), ExitedWithCode(254),
              "^Cannot open configuration file " + regex_literal(missing) + "\\.\n  " +
                  regex_literal(missing) + ": No such file or directory\n$");

  // A path longer than a path may be is never opened, not even cut.
  const std::string long_path = path + std::string(100, 'x');
  // The file under the cut name holds a valid address, so opening it would let the read succeed
  // instead of ending with 254.
  write_file(long_path.substr(0, 99), "NODE 1:1/1\n");
  EXPECT_EXIT(read_config(long_path), ExitedWithCode(254),
              "^Cannot open configuration file " + regex_literal(long_path) +
                  "\\.\n  the path is longer than 99 characters\n$");
}

TEST_F(TextConfig, AReadErrorIsAnErrorNotTheEndOfTheFile) {
  std::string filler;
  while (filler.size() < 70000) filler += "; more than one read's worth\r\n";
  // The failure comes with nothing read, with one address already stored, and in the middle of a
  // second address. A stored address must not turn the error into a success, and an empty table
  // must give 3 rather than 253.
  const std::pair<const char*, std::string> cases[] = {
      {"at the start", ""},
      {"after the first read", "NODE 2:270/17\r\n" + filler},
      {"within a line", "NODE 2:270/17\r\nAKA 2:27"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    settings.quiet = 1;
    write_file(path, bytes);  // the hint line names it
    // The failing file is created inside the statement, so it exists just in the child process
    // that reads it.
    EXPECT_EXIT(
        {
          failing_file failing(bytes, true);
          read_config_from(failing.file);
        },
        ExitedWithCode(3),
        "^Cannot read configuration file " + regex_literal(path) + "\\.\n  " + regex_literal(path) +
            ": Input/output error\n$");
  }
}

}  // namespace
