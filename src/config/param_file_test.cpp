/*
 * Builds parameter records byte by byte, writes them to a temporary file and reads them back.
 * Successful reads are checked by the stored entries and the printed list, failures by the exit
 * code and the text on standard error. Read errors come from a failing file handed to
 * read_parameter_file_from, because a real file on disk would not produce them on demand.
 */
#include "config/param_file.h"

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

// One slot to place in a record: index runs from 0 to 14, and the words are declared in file
// order, node before net.
struct slot {
  int index;
  std::uint16_t node, net;
};

// A parameter record: version, zone and the given address slots; every other
// byte is filled with 'z' so that stray reads show.
std::string param_record(std::uint16_t zone, const std::vector<slot>& slots,
                         unsigned char version = 14) {
  std::string raw(486, 'z');
  raw[0] = static_cast<char>(version);
  put_word(raw, 129, zone);
  // Zeroing the nets first makes every slot unused until one is given. The nodes keep their 'z'
  // filler, so a reader that judged a slot by its node would find addresses here.
  for (int i = 0; i < 15; ++i) put_word(raw, 301 + 4 * i + 2, 0);
  for (const slot& s : slots) {
    put_word(raw, 301 + 4 * s.index, s.node);
    put_word(raw, 301 + 4 * s.index + 2, s.net);
  }
  return raw;
}

// Holds the file's path and the two records that a read works on; the temporary directory is
// declared before path because path is built from it.
struct ParamFile : fresh_state {
  temp_dir dir;
  std::string path = dir / "OPUS.PRM";
  settings_record settings;
  own_address_record own;

  // The fixture is built once per test, so a test that loops over cases clears the records itself.
  void reset_records() {
    settings = settings_record{};
    own = own_address_record{};
  }

  // Suits successful reads only: a failing one ends the process, and those cases go through
  // EXPECT_EXIT instead.
  std::string read(const std::string& bytes) {
    write_file(path, bytes);
    ::testing::internal::CaptureStdout();
    read_parameter_file(path, settings, own);
    return ::testing::internal::GetCapturedStdout();
  }

  // Puts the text beside the stored numbers, as in "2:270/0 270/0", so that a swapped net and node
  // shows even when the text is right.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (int i = 0; i < own.count; ++i) {
      out.push_back(std::string(own.table[i].text) + " " + std::to_string(own.table[i].net) + "/" +
                    std::to_string(own.table[i].node));
    }
    return out;
  }
};

TEST_F(ParamFile, SlotsInUseGiveTheAddressesInSlotOrder) {
  struct param_case {
    const char* name;
    std::string bytes;
    std::vector<std::string> entries;  // text, then net/node as stored
    std::string printed;
  };
  std::vector<slot> all;
  std::vector<std::string> all_entries;
  std::string all_printed = "Processing for nodes:\n";
  for (int i = 0; i < 15; ++i) {
    // Slot i holds node i and net 100 + i, giving 1:100/0 to 1:114/14. The nets start at 100
    // because a net of 0 in the first slot would make it unused.
    all.push_back({i, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(100 + i)});
    std::string a = "1:" + std::to_string(100 + i) + "/" + std::to_string(i);
    all_entries.push_back(a + " " + std::to_string(100 + i) + "/" + std::to_string(i));
    all_printed += "  " + a + "\n";
  }
  // Node 0 is a valid address while net 0 is not, and the two first cases keep these apart. 0x0A0D
  // is 2573 and lies in the file as the bytes 0D 0A; losing one of them would shift every later
  // slot, which the slot after it would show. Slot 14 is the last, so the two extra bytes of the
  // final case lie well beyond what is decoded.
  const param_case cases[] = {
      {"only slot 3",
       param_record(2, {{3, 0, 270}}),
       {"2:270/0 270/0"},
       "Processing for nodes:\n  2:270/0\n"},
      {"net 0 is no address, zone 0 is written",
       param_record(0, {{0, 5, 0}, {4, 1, 1}}),
       {"0:1/1 1/1"},
       "Processing for nodes:\n  0:1/1\n"},
      {"all fifteen slots", param_record(1, all), all_entries, all_printed},
      // Bytes that text mode would eat: 0x1A and a CR LF pair.
      {"net 26",
       param_record(26, {{0, 26, 26}}),
       {"26:26/26 26/26"},
       "Processing for nodes:\n  26:26/26\n"},
      {"CR LF in a slot",
       param_record(3, {{1, 0x0A0D, 0x0A0D}, {2, 1, 2}}),
       {"3:2573/2573 2573/2573", "3:2/1 2/1"},
       "Processing for nodes:\n  3:2573/2573\n  3:2/1\n"},
      {"bytes after the record are ignored",
       param_record(3, {{14, 65535, 65535}}) + "\x0e\x01",
       {"3:65535/65535 65535/65535"},
       "Processing for nodes:\n  3:65535/65535\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    reset_records();
    EXPECT_EQ(read(c.bytes), c.printed);
    EXPECT_EQ(entries(), c.entries);
  }

  reset_state();
  reset_records();
  settings.quiet = 1;
  EXPECT_EQ(read(param_record(2, {{3, 0, 270}})), "");
  // Quiet drops the printed lines but not the stored address.
  EXPECT_EQ(own.count, 1);
}

TEST_F(ParamFile, FailuresEndTheProcessWithTheirCodeAndText) {
  struct failure_case {
    const char* name;
    std::string bytes;
    int code;
    std::string err;  // a regular expression
  };
  const std::string path_text = regex_literal(path);
  // Each error line is followed by the hint line naming the host file.
  const std::string hint = "  " + path_text + ": ";
  // The first case is a single byte short of a full record. Version 255 shows that the byte is
  // read as unsigned, since a signed one would be printed as -1. The last case has a node but net
  // 0, so its slot does not count.
  const failure_case cases[] = {
      {"485 bytes", param_record(1, {{0, 1, 1}}).substr(0, 485), 250,
       "^Error: unexpected end of file \\(" + path_text + "\\)\\.\n" + hint +
           "485 bytes, shorter than the 486-byte record\n$"},
      {"empty file", "", 250,
       "^Error: unexpected end of file \\(" + path_text + "\\)\\.\n" + hint +
           "0 bytes, shorter than the 486-byte record\n$"},
      {"version 15", param_record(1, {{0, 1, 1}}, 15), 251,
       "^Error: assembly control version mismatch\\.\nFound 15, should be 14\\.\n" + hint +
           "a parameter file of another version\n$"},
      {"version 255", param_record(1, {{0, 1, 1}}, 255), 251,
       "^Error: assembly control version mismatch\\.\nFound 255, should be 14\\.\n" + hint +
           "a parameter file of another version\n$"},
      {"no slot in use", param_record(1, {{0, 1, 0}}), 253,
       "^No valid node addresses found in file " + path_text + "\\.\n" + hint +
           "every address slot is empty\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.bytes);
    // The call runs in a child process, so its exit does not end the test and the records here
    // stay unchanged for the next case.
    EXPECT_EXIT(read_parameter_file(path, settings, own), ExitedWithCode(c.code), c.err);
  }

  const std::string missing = dir / "NONE.PRM";
  EXPECT_EXIT(read_parameter_file(missing, settings, own), ExitedWithCode(254),
              "^Cannot open configuration file " + regex_literal(missing) + "\\.\n  " +
                  regex_literal(missing) + ": No such file or directory\n$");
  // A path longer than a path may be is never opened, not even cut.
  const std::string long_path = path + std::string(100, 'x');
  // A valid record waits under the first 99 characters, so a reader that cut the path would return
  // instead of ending with 254. The /P directory is empty here, which leaves the length as the
  // reason reported.
  write_file(long_path.substr(0, 99), param_record(1, {{0, 1, 1}}));
  EXPECT_EXIT(read_parameter_file(long_path, settings, own), ExitedWithCode(254),
              "^Cannot open configuration file " + regex_literal(long_path) +
                  "\\.\n  the path is longer than 99 characters\n$");
}

TEST_F(ParamFile, AReadErrorIsAnErrorNotAShortFile) {
  // Both reads deliver fewer than 486 bytes and must still end with 3, not 250. The 400 bytes of
  // the second case already cover every slot, yet no address may be taken from them.
  const std::pair<const char*, std::string> cases[] = {
      {"at the start", ""},
      {"within the record", param_record(2, {{0, 17, 270}}).substr(0, 400)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    write_file(path, bytes);  // the hint line names it
    EXPECT_EXIT(
        {
          failing_file failing(bytes, false);
          read_parameter_file_from(failing.file, path, settings, own);
        },
        ExitedWithCode(3),
        "^Cannot read configuration file " + regex_literal(path) + "\\.\n  " + regex_literal(path) +
            ": Input/output error\n$");
  }
}

}  // namespace
