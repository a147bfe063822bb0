/*
 * Builds small areas in temporary directories and checks how names become numbers, how the mark is
 * read, what a listing holds and which messages a scan hands over. The tests share one pattern:
 * put files, set up a run_context, start the area, then call scan_base and compare captured
 * output, tallies or file bytes. Directory order differs between hosts, so the order tests take
 * the expected order from a directory listing instead of assuming one. Many cases place their
 * numbers right at the mark or at a 16-bit limit, where a comparison or a conversion would go
 * wrong first.
 */
#include "message/msg_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/base_scan.h"
#include "message/msg_listing.h"
#include "message/origin_line.h"
#include "message/run_tally.h"
#include "platform/dir_search.h"
#include "platform/text_copy.h"
#include "support/fixture.h"
#include "support/special_files.h"
#include "support/state.h"
#include "vornikal_version.h"

namespace {

using HighWater = fresh_state;
using ListMessages = fresh_state;
using ListMessagesDeathTest = fresh_state;
using ScanArea = fresh_state;

TEST(MessageNumber, DecimalPrefixModulo65536) {
  struct number_case {
    const char* name;
    unsigned want;
  };
  // Numbers wrap at 16 bits: 99999999 is 1525 * 65536 + 57599, and -1 becomes 65535. A name
  // without leading digits gives 0, which is not above a mark, so the scan passes it over.
  const number_case cases[] = {
      {"12.MSG", 12},
      {"0012.MSG", 12},
      {"1.msg", 1},
      {"README.MSG", 0},
      {"40000.MSG", 40000},
      {"65535.MSG", 65535},
      {"65536.MSG", 0},
      {"65537.MSG", 1},
      {"99999999.MSG", 57599},
      {"-1.MSG", 65535},
      {"+5.MSG", 5},
      {" \t7.MSG", 7},
      {"12AB.MSG", 12},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_number(c.name), c.want);
  }
}

struct area_fixture {
  temp_dir dir;
  // Built from dir.path, so it has to be declared after dir. It already ends in a backslash, and
  // msg_area_dir adds no second one.
  std::string dos_dir = dir.path + "/AREA\\";
  void put(const std::string& name, const std::string& bytes) {
    write_file(dir / ("AREA/" + name), bytes);
  }
  std::string pattern() const { return dos_dir + "*.MSG"; }
  void start(run_context& ctx) const {
    std::string area;
    // A failed ASSERT leaves just this function: the test goes on with an area that was not
    // started. A temporary path too long for max_area_dir would fail here.
    ASSERT_TRUE(msg_area_dir(dos_dir, area));
    start_area(ctx, dos_dir, area);
  }
};

TEST_F(HighWater, MarkFromTheWordAt184) {
  struct mark_case {
    std::string name, file, bytes;
    unsigned want;
  };
  // At 185 bytes the file ends between the two bytes of the word at 184, so half a mark is there
  // and must not be used.
  const std::string short_file = message_bytes({}, "").substr(0, 185);
  // A mark counts from 1 to 32767; zero and values with the top bit set fall back to 1, as a
  // missing file does. The last case puts a valid mark in 2.MSG to show that it is not looked for
  // there.
  const mark_case cases[] = {
      {"ordinary", "1.MSG", high_water_bytes(42), 42},
      {"lower-case name", "1.msg", high_water_bytes(7), 7},
      {"largest", "1.MSG", high_water_bytes(32767), 32767},
      {"zero", "1.MSG", high_water_bytes(0), 1},
      {"negative", "1.MSG", high_water_bytes(32768), 1},
      {"all ones", "1.MSG", high_water_bytes(65535), 1},
      {"too short for the word", "1.MSG", short_file, 1},
      {"missing", "2.MSG", high_water_bytes(42), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    area_fixture a;
    a.put(c.file, c.bytes);
    reset_state();
    run_context ctx;
    testing::internal::CaptureStdout();
    unsigned mark = read_high_water(ctx, a.dos_dir);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mark, c.want);
    // A wanted 1 stands for the fallback here, since none of the cases stores a real mark of 1,
    // which would print the other line.
    if (c.want == 1) {
      EXPECT_EQ(out, "High-water mark not found; assuming 1.\n");
    } else {
      EXPECT_EQ(out, "High-water mark: " + std::to_string(c.want) + ".\n");
    }

    // The second read must give the same mark, so quiet drops the text without changing the
    // result.
    ctx.settings.quiet = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_high_water(ctx, a.dos_dir), c.want);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

// A multiset leaves directory order out of the comparison but keeps duplicates, so a name listed
// twice still makes a test fail.
std::multiset<std::string> listed_names(const message_listing& listing) {
  std::multiset<std::string> names;
  for (const message_name& name : listing.names) names.insert(name.data());
  return names;
}

TEST_F(ListMessages, EveryMatchingNameOnceAroundTheGrowthSteps) {
  // 99, 100 and 101 lie on both sides of a round count, so a name lost or doubled while the list
  // grows there would show.
  for (int count : {0, 1, 99, 100, 101, 200, 250}) {
    SCOPED_TRACE(count);
    area_fixture a;
    std::multiset<std::string> want;
    for (int i = 1; i <= count; ++i) {
      std::string name = std::to_string(i) + ".MSG";
      a.put(name, "m");
      want.insert(name);
    }
    a.put("ORIGIN.001", "not a message\r\n");
    a.put("NOTES.TXT", "nor this\r\n");
    message_listing listing;
    EXPECT_TRUE(list_messages(a.pattern(), listing));
    EXPECT_EQ(listing.names.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(listed_names(listing), want);
  }
}

TEST_F(ListMessages, MoreNamesThanASixteenBitCountHolds) {
#ifdef _WIN32
  // The count is the portable layers' own, tested on POSIX hosts.
  GTEST_SKIP() << "32,800 files take minutes to make under wine";
#endif
  area_fixture a;
  a.put("1.MSG", "m");
  // Past 32767, the largest signed 16-bit value: a count held in 16 bits would come out as 32800 -
  // 65536 = -32736.
  const int count = 32800;
  for (int i = 2; i <= count; ++i) {
    // Empty files are enough, since the listing goes by name. Checking the stream stops the test
    // at the first file that can't be made, before a wrong count could mislead.
    ASSERT_TRUE(std::ofstream(a.dir.path + "/AREA/" + std::to_string(i) + ".MSG").good());
  }
  message_listing listing;
  EXPECT_TRUE(list_messages(a.pattern(), listing));
  EXPECT_EQ(listing.names_listed, count);
  EXPECT_FALSE(listing.whole);
  // The list holds the first names of the directory; the rest are counted.
  EXPECT_EQ(listing.names.size(), names_held);
  // The size alone would also fit a list with repeated names; the set shows that the names held
  // are all different.
  std::set<std::string> distinct;
  for (const message_name& name : listing.names) distinct.insert(name.data());
  EXPECT_EQ(distinct.size(), names_held);
}

TEST_F(ListMessages, MissingDirectoryIsAnEmptyList) {
  temp_dir dir;
  message_listing listing;
  // True here means that memory sufficed, not that the directory exists: the scan ends the program
  // with an out-of-memory message when list_messages returns false.
  EXPECT_TRUE(list_messages(dir.path + "/NOWHERE\\*.MSG", listing));
  EXPECT_TRUE(listing.names.empty());
}

#if !defined(__SANITIZE_ADDRESS__)
// The sanitizers' allocator does not return null when memory runs out.
TEST_F(ListMessagesDeathTest, NoMemoryForTheListIsAFailure) {
  if (no_memory_growth_limit) GTEST_SKIP() << no_memory_growth_limit;
  area_fixture a;
  a.put("2.MSG", "m");
  // Built before memory is used up, because making the string inside the block below could itself
  // fail.
  std::string pattern = a.pattern();
  // The block runs in a child process, so the exhausted memory ends with it. Exit code 0 needs all
  // three: some memory was taken, the listing reported failure, and its list stayed empty.
  EXPECT_EXIT(
      {
        // A fresh listing needs new memory for its list.
        message_listing listing;
        limit_memory_growth(0);
        // Take every free byte, chained so the allocations are kept.
        void* held = nullptr;
        while (void* more = std::malloc(64)) {
          *static_cast<void**>(more) = held;
          held = more;
        }
        bool failed = !list_messages(pattern, listing);
        std::exit(held && failed && listing.names.empty() ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}
#endif

struct scan_result {
  std::string out;
  // The area's names in directory order, when the scan listed the area.
  std::vector<std::string> listed;
  // Set once a new message was handed over, even if no file was rewritten.
  int changed;
};

// Scans the fixture as a *.MSG area. Under zonegate the rewriter prints its
// progress line for every message handed over, which shows the order.
scan_result scan(area_fixture& a, int quick_check, int zonegate = 1) {
  reset_state();
  run_context ctx;
  ctx.settings.quick_check = static_cast<std::int16_t>(quick_check);
  ctx.settings.zonegate = static_cast<std::int16_t>(zonegate);
  // The opposite of zonegate, so a scan made here runs with exactly one of the two on.
  ctx.settings.tear_guard = static_cast<std::int16_t>(zonegate ? 0 : 1);
  add_own_address(ctx.addresses, "2:270/17", 270, 17);
  a.start(ctx);
  testing::internal::CaptureStdout();
  scan_base(ctx, msg_base);
  scan_result r;
  r.out = testing::internal::GetCapturedStdout();
  // A quick check that finds no next message leaves this count at 0, so `listed` stays empty and
  // shows that the area was not scanned. Otherwise the names are listed afresh, which gives the
  // scan's order as long as the directory has not changed in between.
  if (ctx.tally.areas_processed > 0) {
    message_listing listing;
    EXPECT_TRUE(list_messages(a.pattern(), listing));
    for (const message_name& name : listing.names) r.listed.push_back(name.data());
  }
  r.changed = ctx.area.changed;
  return r;
}

// A message without an origin line: handed over, left untouched.
const std::string plain = message_bytes({}, "Hello.\r\0");

// The directory before the name and the spaces after it fix both ends, so a search for the line of
// 2.MSG can't match that of 12.MSG.
std::string progress(const area_fixture& a, const std::string& name) {
  return "\rProcessing " + a.dos_dir + name + "     ";
}

TEST_F(ScanArea, NewMessagesGoToTheRewriterInDirectoryOrder) {
  area_fixture a;
  a.put("1.MSG", high_water_bytes(5));
  // With mark 5, four of these are new. 5.MSG equals the mark, 65541 wraps to 65541 - 65536 = 5,
  // README.MSG counts as 0 and 4.msg lies below.
  for (const char* name :
       {"5.MSG", "6.MSG", "10.MSG", "9.MSG", "40000.MSG", "README.MSG", "65541.MSG", "4.msg"})
    a.put(name, plain);
  scan_result r = scan(a, 0);
  ASSERT_EQ(r.listed.size(), 9u);
  std::string handed;
  // Picks the new names out of the real directory order, so the expected text holds whatever order
  // the host gives.
  for (const auto& name : r.listed) {
    if (name == "6.MSG" || name == "10.MSG" || name == "9.MSG" || name == "40000.MSG")
      handed += progress(a, name);
  }
  EXPECT_EQ(show_bytes(r.out),
            show_bytes("High-water mark: 5.\nMessages found:  9\n" + handed + "\n"));
  EXPECT_EQ(r.changed, 1);
}

TEST_F(ScanArea, NothingAboveTheMark) {
  struct quiet_case {
    std::string name;
    std::vector<std::string> messages;
    std::string out;
  };
  // The found count takes in 1.MSG and the messages at or below the mark. The newline that closes
  // the output when messages are handed over is missing here.
  const quiet_case cases[] = {
      {"only 1.MSG", {}, "High-water mark: 5.\nMessages found:  1\n"},
      {"mark equal and below", {"5.MSG", "3.MSG"}, "High-water mark: 5.\nMessages found:  3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    area_fixture a;
    a.put("1.MSG", high_water_bytes(5));
    for (const auto& m : c.messages) a.put(m, plain);
    scan_result r = scan(a, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.changed, 0);
  }
}

TEST_F(ScanArea, ForeignMessagesStillMarkTheArea) {
  area_fixture a;
  a.put("1.MSG", high_water_bytes(1));
  a.put("2.MSG", plain);
  // Without zonegate there is no progress line, yet the closing newline and the changed flag still
  // come: both follow from handing a message over, not from rewriting it.
  scan_result r = scan(a, 0, 0);
  EXPECT_EQ(r.out, "High-water mark: 1.\nMessages found:  2\n\n");
  EXPECT_EQ(r.changed, 1);
}

TEST_F(ScanArea, QuickCheckProbesTheNextNumber) {
  struct probe_case {
    std::string name;
    int mark;  // -1: no 1.MSG
    std::vector<std::string> messages;
    bool scanned;
  };
  // The probe looks for mark + 1 and nothing else: with mark 5, 7.MSG and 8.MSG go unnoticed until
  // there is a 6.MSG. At mark 32767 the sum must reach 32768 and not turn negative.
  const probe_case cases[] = {
      {"next missing, later present", 5, {"7.MSG", "8.MSG"}, false},
      {"next present", 5, {"6.MSG"}, true},
      {"next present in lower case", 5, {"6.msg"}, true},
      {"no 1.MSG probes 2", -1, {"2.MSG"}, true},
      {"no 1.MSG and no 2", -1, {"3.MSG"}, false},
      {"mark 32767 probes 32768", 32767, {"32768.MSG"}, true},
      {"mark 32767 without 32768", 32767, {"32769.MSG"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    area_fixture a;
    // At -1 no 1.MSG is made, so the mark is taken as 1 and the probe looks for 2.MSG.
    if (c.mark >= 0) a.put("1.MSG", high_water_bytes(static_cast<std::uint16_t>(c.mark)));
    for (const auto& m : c.messages) a.put(m, plain);
    scan_result r = scan(a, 1);
    std::string mark_line = c.mark >= 0 ? "High-water mark: " + std::to_string(c.mark) + ".\n"
                                        : "High-water mark not found; assuming 1.\n";
    if (c.scanned) {
      EXPECT_NE(r.out.find("Messages found:"), std::string::npos) << r.out;
      EXPECT_EQ(r.changed, 1);
    } else {
      EXPECT_EQ(r.out, mark_line + "No new messages.\n");
      EXPECT_TRUE(r.listed.empty());
      EXPECT_EQ(r.changed, 0);
    }
  }
}

TEST_F(ScanArea, AnAreaBiggerThanTheListIsHandedOverWholeInDirectoryOrder) {
  // Past names_held names the area is listed again while its messages are
  // handed over: every new one once, in the order of the directory, with the
  // count of all of them and the origin line from the first listing.
  area_fixture a;
  a.put("1.MSG", high_water_bytes(3));
  // Together with 1.MSG this makes names_held + 301 matching names, so the list can't hold them
  // all and the area has to be listed again.
  const int count = static_cast<int>(names_held) + 300;
  for (int i = 2; i <= count + 1; ++i) a.put(std::to_string(i) + ".MSG", plain);
  a.put("ORIGIN.TXT", "Big Area\r\n");
  std::vector<std::string> order;
  // Taken before the scan, with the last file already in place: a file added later could change
  // the order. ORIGIN.TXT does not match the pattern and stays out.
  for (const char* name = find_first(a.dos_dir + "*.MSG", 0); name; name = find_next())
    order.push_back(name);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(count + 1));  // 1.MSG too

  run_context ctx;
  reset_state();
  ctx.settings.zonegate = 1;
  ctx.settings.tear_guard = 0;
  ctx.settings.origin_enabled = 1;
  copy_text(ctx.settings.origin_address, "2:270/17");
  a.start(ctx);
  testing::internal::CaptureStdout();
  scan_base(ctx, msg_base);
  std::string out = testing::internal::GetCapturedStdout();
  std::string want = "High-water mark: 3.\nMessages found:  " + std::to_string(count + 1) + "\n";
  for (const std::string& name : order)
    if (message_number(name.c_str()) > 3) want += progress(a, name);
  EXPECT_EQ(out, want + "\n");
  // The messages are numbered 2 to count + 1, which makes `count` of them; 2 and 3 are not above
  // mark 3.
  EXPECT_EQ(ctx.tally.messages_above_mark, count - 2);
  EXPECT_STREQ(ctx.origin.line, " * Origin: Big Area (2:270/17)\r\n");
  EXPECT_TRUE(ctx.area.changed);
}

TEST_F(ScanArea, AnAreaIsListedWholeOrNotAtAll) {
  // With the quick check, an area with new messages is listed once, every
  // name in it, and each new message is handed over once; without message
  // mark + 1 nothing is listed.
  for (int count : {10, 600}) {
    SCOPED_TRACE(count);
    area_fixture a;
    a.put("1.MSG", high_water_bytes(1));
    std::multiset<std::string> want = {"1.MSG"};
    for (int i = 2; i <= count + 1; ++i) {
      std::string name = std::to_string(i) + ".MSG";
      a.put(name, plain);
      want.insert(name);
    }
    run_context ctx;
    reset_state();
    ctx.settings.zonegate = 1;
    ctx.settings.quick_check = 1;
    a.start(ctx);
    testing::internal::CaptureStdout();
    scan_base(ctx, msg_base);
    std::string out = testing::internal::GetCapturedStdout();
    // Every name of it counted, as the listing found them.
    EXPECT_NE(out.find("Messages found:  " + std::to_string(count + 1) + "\n"), std::string::npos);
    message_listing listing;
    EXPECT_TRUE(list_messages(a.pattern(), listing));
    EXPECT_EQ(listed_names(listing), want);
    for (int i = 2; i <= count + 1; ++i) {
      std::string line = progress(a, std::to_string(i) + ".MSG");
      // Equal first and last positions mean at most one match, but also hold when there is none,
      // so the next check is needed to make it exactly one.
      EXPECT_EQ(out.find(line), out.rfind(line)) << line;
      EXPECT_NE(out.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(ctx.area.changed);

    // Nothing new: the probe alone, without a listing.
    a.put("1.MSG", high_water_bytes(static_cast<std::uint16_t>(count + 1)));
    // The mark now equals the highest number, so the probe misses: for 10 messages the mark is 11
    // and there is no 12.MSG.
    ctx.settings.quiet = 1;
    const std::int32_t processed = ctx.tally.areas_processed;
    // The same ctx is used again with its changed flag still set from the first scan, so the false
    // expected below also shows that the flag does not carry over.
    a.start(ctx);
    scan_base(ctx, msg_base);
    EXPECT_EQ(ctx.tally.areas_processed, processed);
    EXPECT_FALSE(ctx.area.changed);
  }
}

TEST_F(ListMessages, SamePassFindsTheOriginFile) {
  area_fixture a;
  a.put("1.MSG", "m");
  a.put("2.msg", "m");
  a.put("origin.txt", "text\r\n");
  a.put("ORIGIN", "text\r\n");
  a.put("ORIGIN.MSG", "m");
  a.put("NOTES.TXT", "n");
  // Several files here match ORIGIN.*, and the directory decides which comes first. A search for
  // that pattern alone gives the name that the combined pass must also pick.
  const char* alone = find_first(a.dos_dir + "ORIGIN.*", 0);
  ASSERT_NE(alone, nullptr);
  std::string first_origin = alone;

  message_listing listing;
  // A name left from an earlier area must be replaced, not kept.
  copy_text(listing.origin.name, "stale");
  EXPECT_TRUE(list_messages(a.pattern(), listing, true));
  EXPECT_EQ(std::string(listing.origin.name), first_origin);
  // ORIGIN.MSG may serve as origin file and is still listed as a message.
  EXPECT_EQ(listed_names(listing), (std::multiset<std::string>{"1.MSG", "2.msg", "ORIGIN.MSG"}));

  area_fixture none;
  none.put("5.MSG", "m");
  // The listing is used again on purpose: the earlier names and the origin name must be gone,
  // which leaves one name and an empty origin.
  EXPECT_TRUE(list_messages(none.pattern(), listing, true));
  EXPECT_EQ(std::string(listing.origin.name), "");
  EXPECT_EQ(listing.names.size(), 1u);
}

TEST_F(ScanArea, OriginLineComesFromTheFileTheListingFound) {
  area_fixture a;
  a.put("1.MSG", high_water_bytes(1));
  header_fields own;
  // The sender is the second own address, 270/18, while origin_address says 270/17. The new origin
  // line must show 18, so a message keeps the address it was sent from.
  own.orig_net = 270;
  own.orig_node = 18;
  a.put("2.MSG", message_bytes(own, "Hi.\r--- Opus 1.03b\r * Origin: Old (2:270/18)\r\0"));
  a.put("ORIGIN.1", "Area text\r\n");
  run_context ctx;
  ctx.settings.quiet = 1;
  ctx.settings.origin_enabled = 1;
  copy_text(ctx.settings.origin_address, "2:270/17");
  add_own_address(ctx.addresses, "2:270/17", 270, 17);
  add_own_address(ctx.addresses, "2:270/18", 270, 18);
  copy_text(ctx.origin.line, "stale");
  a.start(ctx);
  scan_base(ctx, msg_base);
  // Skips the 190 header bytes and compares the text alone. The final NUL is added as a string of
  // length 1, because a plain literal would end before it.
  EXPECT_EQ(show_bytes(read_file(a.dir / "AREA/2.MSG").substr(190)),
            show_bytes("Hi.\r--- Opus 1.03b & Vornikal " VORNIKAL_VERSION
                       "\r\n * Origin: Area text (2:270/18)\r\n" +
                       std::string("\0", 1)));
}

TEST_F(ScanArea, QuietPrintsNothing) {
  area_fixture a;
  a.put("1.MSG", high_water_bytes(1));
  run_context ctx;
  a.put("2.MSG", plain);
  ctx.settings.quiet = 1;
  // Zonegate would print a progress line for 2.MSG, so the empty output shows that quiet holds
  // that back too. The changed flag proves that the message was still handed over.
  ctx.settings.zonegate = 1;
  a.start(ctx);
  testing::internal::CaptureStdout();
  scan_base(ctx, msg_base);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(ctx.area.changed);
}

}  // namespace

// What 1.MSG is decides the mark the same way whether the listing came first
// (a full scan) or the quick check read the mark alone: a link to a regular
// file is read, anything else that is no regular file is not, and of two
// spellings the one the lookup tries first wins.
TEST_F(ScanArea, TheMarkIsReadFromWhatTheListingSaw) {
  struct mark_case {
    std::string name;
    std::function<void(area_fixture&)> make;
    int want;
  };
  // The inner lambda copies `target`, because it runs later, when the string passed in here no
  // longer exists.
  auto link_to = [](const std::string& target) {
    return [target](area_fixture& a) { ASSERT_TRUE(make_symlink(target, a.dir / "AREA/1.MSG")); };
  };
  const mark_case cases[] = {
      {"plain", [](area_fixture& a) { a.put("1.MSG", high_water_bytes(5)); }, 5},
      {"other case", [](area_fixture& a) { a.put("1.mSg", high_water_bytes(6)); }, 6},
      {"link to a regular file", link_to("../MARK"), 7},
      {"link that points nowhere", link_to("../NOWHERE"), 1},
      {"link to a directory", link_to(".."), 1},
      {"FIFO", [](area_fixture& a) { ASSERT_TRUE(make_fifo(a.dir / "AREA/1.MSG", 0644)); }, 1},
      {"directory",
       [](area_fixture& a) {
         ASSERT_TRUE(std::filesystem::create_directory(a.dir / "AREA/1.MSG"));
       },
       1},
      {"two spellings",
       [](area_fixture& a) {
         // Both files exist where names are case-sensitive, and the mark must come from 1.msg, so
         // 8 and not 9.
         a.put("1.MSG", high_water_bytes(9));
         a.put("1.msg", high_water_bytes(8));
       },
       8},
      {"none", [](area_fixture&) {}, 1},
  };
  for (const auto& c : cases) {
    // Windows has neither links nor FIFOs to make, nor two spellings of one
    // name: those cases are left out.
    if (no_special_files && (c.name.rfind("link", 0) == 0 || c.name == "FIFO")) continue;
    if (no_case_variants && c.name == "two spellings") continue;
    // The two ways differ in order: the full scan lists first and passes on what it saw of 1.MSG,
    // while the quick check reads the mark before there is a listing.
    for (int quick : {0, 1}) {
      SCOPED_TRACE(c.name + (quick ? ", quick check" : ""));
      area_fixture a;
      // Lies beside AREA, since a relative link target is resolved from the directory that holds
      // the link.
      write_file(a.dir / "MARK", high_water_bytes(7));
      a.put("20.MSG", plain);
      c.make(a);
      scan_result r = scan(a, quick);
      std::string line = c.want > 1 ? "High-water mark: " + std::to_string(c.want) + ".\n"
                                    : "High-water mark not found; assuming 1.\n";
      // Just the mark line is compared, because the rest differs: the full scan goes on to 20.MSG,
      // while the quick check finds no message at mark + 1 and stops.
      EXPECT_EQ(r.out.substr(0, line.size()), line) << r.out;
    }
  }
}

// The origin file the listing found is read when it is a regular file or a
// link to one; a link that points nowhere is no origin file.
TEST_F(ScanArea, OriginFileByLinkOrNone) {
  struct origin_case {
    std::string name;
    std::string link_target;  // empty: a plain ORIGIN.TXT
    std::string want;
  };
  // The three texts differ, so the line shows which source was used. A link that leads nowhere
  // must end at the default text, not at an empty origin.
  const origin_case cases[] = {
      {"plain", "", " * Origin: Area text (2:270/17)\r\n"},
      {"link to a regular file", "../TEXT", " * Origin: Linked text (2:270/17)\r\n"},
      {"link that points nowhere", "../NOWHERE", " * Origin: Default text (2:270/17)\r\n"},
  };
  for (const auto& c : cases) {
    if (no_special_files && !c.link_target.empty()) continue;  // no links to make (Windows)
    SCOPED_TRACE(c.name);
    area_fixture a;
    a.put("1.MSG", high_water_bytes(1));
    a.put("2.MSG", plain);
    // Kept outside AREA, so it can be reached through the link alone.
    write_file(a.dir / "TEXT", "Linked text\r\n");
    if (c.link_target.empty()) {
      a.put("ORIGIN.TXT", "Area text\r\n");
    } else {
      ASSERT_TRUE(make_symlink(c.link_target, a.dir / "AREA/ORIGIN.TXT"));
    }
    run_context ctx;
    reset_state();
    ctx.settings.quiet = 1;
    ctx.settings.zonegate = 1;
    ctx.settings.origin_enabled = 1;
    copy_text(ctx.settings.origin_address, "2:270/17");
    copy_text(ctx.settings.default_origin_text, "Default text");
    a.start(ctx);
    scan_base(ctx, msg_base);
    // A *.MSG area builds its origin line before the first new message is opened, so the line can
    // be checked here without looking into 2.MSG.
    EXPECT_STREQ(ctx.origin.line, c.want.c_str());
  }
}
