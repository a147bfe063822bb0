/*
 * Opens files through DOS paths on a temporary tree and checks what reading, writing, seeking,
 * resizing and closing them do to the bytes. A test usually puts bytes into a host file under
 * `root`, opens it by its C: path, and compares either what comes back or what the host file holds
 * afterwards. Writes stay in the file's own buffer for a while, so the host content is compared
 * after the close. The line tests gather their read_line results in read_lines and flatten them
 * with shown, so that a table row can hold the expected outcome as one string.
 */
#include "platform/dos_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_path.h"
#include "support/drive_c_tree.h"
#include "support/environment.h"
#include "support/failing_file.h"
#include "support/fixture.h"
#include "support/special_files.h"

namespace {

using DosFile = drive_c_tree;

// `end_met` belongs to the same call as `text`: a last line without a line end carries both its
// characters and the flag.
struct line_read {
  std::string text;
  bool end_met;
};

// Every read_line result until one returns nothing at the end.
std::vector<line_read> read_lines(dos_file& f, std::size_t size) {
  std::vector<line_read> lines;
  // Filled with '#', so that the terminator checked after the first call must have been stored by
  // read_line and was not there before.
  std::vector<char> buf(size + 1, '#');
  // The bound ends the loop even if read_line never reports the end; a size of 1, for example,
  // gives empty results without end_met.
  for (int guard = 0; guard < 100; ++guard) {
    bool end_met = false;
    std::size_t n = read_line(f, buf.data(), size, end_met);
    EXPECT_EQ(buf[n], '\0');
    // Both conditions count: a last line such as "B" comes with end_met set and must still be
    // recorded, while the empty call after it is dropped.
    if (n == 0 && end_met) break;
    lines.push_back({std::string(buf.data(), n), end_met});
  }
  return lines;
}

std::string shown(const std::vector<line_read>& lines) {
  std::string s;
  for (const line_read& l : lines) {
    s += '[';
    s += show_bytes(l.text);
    s += l.end_met ? "|end]" : "]";
  }
  return s;
}

TEST_F(DosFile, TextModeReadingTranslatesLineEndsAndStopsAtCtrlZ) {
  // A CR is dropped only when the next byte is LF: in "A\r\r\nB\n" the first CR stays and the
  // second joins the LF. In "A\r\x1a" the CR is kept, then Ctrl-Z ends the same call, hence one
  // entry with the end mark. A leading Ctrl-Z gives no entry at all. The row with a NUL passes its
  // length, 5, because the literal would otherwise stop at that byte.
  struct {
    std::string bytes;
    const char* lines;
  } cases[] = {
      {"A\r\nB\r\n", "[A\\n][B\\n]"},
      {"A\rB\r\n", "[A\\rB\\n]"},
      {"A\r\r\nB\n", "[A\\r\\n][B\\n]"},
      {"A\r", "[A\\r|end]"},
      {"A\r\nB", "[A\\n][B|end]"},
      {"A\r\nB\x1a\r\nC\r\n", "[A\\n][B|end]"},
      {"A\r\x1a", "[A\\r|end]"},
      {"\x1a\r\nA\r\n", ""},
      {std::string("A\0B\r\n", 5), "[A\\0B\\n]"},
      {"", ""},
  };
  for (const auto& c : cases) {
    write_file(root / "CONFIG.ZEZ", c.bytes);
    dos_file* f = open_file("C:\\CONFIG.ZEZ", "rt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(shown(read_lines(*f, 100)), c.lines) << show_bytes(c.bytes);
    EXPECT_TRUE(close_file(f));
  }
}

TEST_F(DosFile, BinaryModePassesEveryByte) {
  // The explicit length of 10 keeps the bytes after the embedded NUL.
  std::string bytes("A\r\nB\x1a\rC\0D\n", 10);
  write_file(root / "1.MSG", bytes);
  dos_file* f = open_file("C:\\1.MSG", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(shown(read_lines(*f, 100)), "[A\\r\\n][B\x1a\\rC\\0D\\n]");
  // Reading to the end has emptied the buffer and moved its start to offset 10, so going back to 0
  // reads the file from the host again.
  ASSERT_TRUE(seek_file(*f, 0));
  char block[32];
  EXPECT_EQ(read_block(*f, block, sizeof block), bytes.size());
  EXPECT_EQ(std::string(block, bytes.size()), bytes);
  EXPECT_TRUE(close_file(f));
}

TEST_F(DosFile, LongLinesAreCutAtSizeLessOne) {
  // With size 4 a call stores three characters and the terminator, so "ABCDEF" gives two full
  // pieces that have not met the end; only the empty third call meets it. In text mode CR LF takes
  // one place: "A\r\n" fits into size 3, and after a full "ABC" the line end comes alone in the
  // next call.
  struct {
    const char* mode;
    std::size_t size;
    std::string bytes;
    const char* lines;
  } cases[] = {
      {"rb", 4, "ABCDEFG\n", "[ABC][DEF][G\\n]"},
      {"rb", 4, "ABCDEF", "[ABC][DEF]"},
      {"rt", 4, "ABC\r\nD", "[ABC][\\n][D|end]"},
      {"rt", 3, "A\r\nB\r\n", "[A\\n][B\\n]"},
      {"rt", 2, "AB", "[A][B]"},
  };
  for (const auto& c : cases) {
    write_file(root / "LINES.TXT", c.bytes);
    dos_file* f = open_file("C:\\LINES.TXT", c.mode);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(shown(read_lines(*f, c.size)), c.lines) << show_bytes(c.bytes) << " " << c.size;
    EXPECT_TRUE(close_file(f));
  }
}

TEST_F(DosFile, TinyBuffersStoreOnlyTheTerminator) {
  write_file(root / "A.TXT", "AB\r\n");
  dos_file* f = open_file("C:\\A.TXT", "rt");
  ASSERT_NE(f, nullptr);
  char buf[4] = "###";
  // Starts as true to show that read_line clears it even when it has no room to read anything.
  bool end_met = true;
  EXPECT_EQ(read_line(*f, buf, 1, end_met), 0u);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_FALSE(end_met);
  EXPECT_EQ(read_line(*f, buf, 0, end_met), 0u);
  // The two calls before took no byte from the file, so the whole line is still there; its three
  // characters and the terminator just fill the array.
  EXPECT_EQ(read_line(*f, buf, sizeof buf, end_met), 3u);
  EXPECT_STREQ(buf, "AB\n");
  EXPECT_TRUE(close_file(f));
}

TEST_F(DosFile, SeekingReadsOnPastACtrlZ) {
  // The literal is split because B is a hex digit and would otherwise become part of the \x
  // escape.
  write_file(root / "A.TXT",
             "A\x1a"
             "B\r\n");
  dos_file* f = open_file("C:\\A.TXT", "rt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(shown(read_lines(*f, 10)), "[A|end]");
  // Offset 2 is the B right after the Ctrl-Z. Seeking clears the ended state; without that each
  // later text read would return nothing.
  ASSERT_TRUE(seek_file(*f, 2));
  EXPECT_EQ(shown(read_lines(*f, 10)), "[B\\n]");
  EXPECT_FALSE(seek_file(*f, -1));
  EXPECT_TRUE(close_file(f));
}

TEST_F(DosFile, TextModeWritingTurnsLfIntoCrLf) {
  struct {
    const char* mode;
    const char* before;  // null: no file yet
    std::string written;
    std::string after;
  } cases[] = {
      {"wt", nullptr, "A\nB\n\nC", "A\r\nB\r\n\r\nC"},
      {"wt", "OLD TEXT\r\n", "N\n", "N\r\n"},
      {"at", "X\r\n", "Y\n", "X\r\nY\r\n"},
      {"at", nullptr, "Y\n", "Y\r\n"},
      {"wb", nullptr, "A\nB\r\n", "A\nB\r\n"},
  };
  for (const auto& c : cases) {
    std::string host = root / "REPORT.TXT";
    // Removes what the row before left behind, so that a null `before` really starts without a
    // file.
    std::remove(host.c_str());
    if (c.before) write_file(host, c.before);
    dos_file* f = open_file("C:\\REPORT.TXT", c.mode);
    ASSERT_NE(f, nullptr) << c.mode;
    EXPECT_TRUE(write_text(*f, c.written));
    EXPECT_TRUE(close_file(f));
    EXPECT_EQ(show_bytes(read_file(host)), show_bytes(c.after)) << c.mode << " " << c.written;
  }
}

TEST_F(DosFile, CreationKeepsTheNameAsWrittenUnlessACaseVariantExists) {
  write_file(root / "echo/LOG.TXT", "old\r\n");
  dos_file* f = open_file("c:\\ECHO\\Report.Txt", "wt");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(close_file(f));
  EXPECT_TRUE(lists_name(root / "echo", "Report.Txt"));

  // The name differs from LOG.TXT only in case, so the append must go to the existing file and no
  // second one may appear.
  f = open_file("C:\\ECHO\\log.txt", "at");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(write_text(*f, "new\n"));
  EXPECT_TRUE(close_file(f));
  EXPECT_EQ(read_file(root / "echo/LOG.TXT"), "old\r\nnew\r\n");
  EXPECT_FALSE(lists_name(root / "echo", "log.txt"));

  // A missing directory is not created on the way, and the reading and updating modes do not
  // create a missing file.
  EXPECT_EQ(open_file("C:\\MISSING\\NEW.TXT", "wt"), nullptr);
  EXPECT_EQ(open_file("C:\\ECHO\\NONE.TXT", "rt"), nullptr);
  EXPECT_EQ(open_file("C:\\ECHO\\NONE.TXT", "r+b"), nullptr);
  EXPECT_FALSE(file_exists(root / "echo/NONE.TXT"));
}

TEST_F(DosFile, UpdateInPlaceAndSetLength) {
  write_file(root / "area/5.MSG", "0123456789");
  dos_file* f = open_file("C:\\AREA\\5.msg", "r+b");
  ASSERT_NE(f, nullptr);
  char block[4];
  EXPECT_EQ(read_block(*f, block, sizeof block), 4u);
  ASSERT_TRUE(seek_file(*f, 2));
  // Binary mode keeps the LF single, so five bytes replace those at offsets 2 to 6, giving
  // "01ab\ncd789"; cutting at 6 leaves "01ab\nc". The new bytes are still buffered when the length
  // is set, so set_file_length has to write them first.
  EXPECT_TRUE(write_text(*f, "ab\ncd"));
  EXPECT_TRUE(set_file_length(*f, 6));
  // A negative length is refused before anything is flushed and does not mark the file as failed,
  // so the close below still succeeds.
  EXPECT_FALSE(set_file_length(*f, -1));
  EXPECT_TRUE(close_file(f));
  EXPECT_EQ(read_file(root / "area/5.MSG"), "01ab\nc");

  // The length is set through the handle, found by either case of its name.
  f = open_file("c:\\area\\5.msg", "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(set_file_length(*f, 3));
  EXPECT_TRUE(close_file(f));
  EXPECT_EQ(read_file(root / "area/5.MSG"), "01a");
  f = open_file("C:\\AREA\\5.MSG", "r+b");
  ASSERT_NE(f, nullptr);
  // Growing from 3 to 5 bytes fills the gap with zeros.
  EXPECT_TRUE(set_file_length(*f, 5));
  EXPECT_TRUE(close_file(f));
  EXPECT_EQ(read_file(root / "area/5.MSG"), std::string("01a\0\0", 5));
  EXPECT_EQ(open_file("C:\\AREA\\6.MSG", "r+b"), nullptr);
  EXPECT_FALSE(file_exists(root / "area/6.MSG"));
}

TEST_F(DosFile, OnlyRegularFilesOpenAndNothingWaits) {
  write_file(root / "area/1.MSG", "x");
  ASSERT_TRUE(std::filesystem::create_directory(root / "area/DIR.MSG"));
  // Without FIFOs, sockets, links and /dev (Windows) the directory and the
  // names that are none are left.
  const bool special = !no_special_files;
  std::optional<bound_socket> sock;
  if (special) {
    ASSERT_TRUE(make_fifo(root / "area/FIFO.MSG", 0666));
    ASSERT_TRUE(make_symlink("1.MSG", root / "area/LINK.MSG"));
    sock.emplace(root / "area/SOCK.MSG", true);
  }

  const char* modes[] = {"rt", "rb", "r+b", "wt", "at"};
  // The last two names make paths that end in a separator or a dot and so lead to the directory
  // itself.
  for (const char* name : {"FIFO.MSG", "DIR.MSG", "SOCK.MSG", "", "."}) {
    if (!special && (std::strcmp(name, "FIFO.MSG") == 0 || std::strcmp(name, "SOCK.MSG") == 0))
      continue;
    std::string path = std::string("C:\\AREA\\") + name;
    for (const char* mode : modes) {
      EXPECT_EQ(open_file(path, mode), nullptr) << path << " " << mode;
    }
  }
  if (!special) return;
  // Maps drive D to the device directory, so that D:\null reaches a character device, which must
  // be refused in either case of its name.
  set_env("VORNIKAL_DRIVE_D", "/dev");
  EXPECT_EQ(open_file("D:\\null", "rb"), nullptr);
  EXPECT_EQ(open_file("D:\\NULL", "wt"), nullptr);
  EXPECT_EQ(open_file("D:\\null", "r+b"), nullptr);
  unset_env("VORNIKAL_DRIVE_D");
  sock.reset();

  // A link is judged by its target, here the regular file 1.MSG.
  dos_file* f = open_file("C:\\AREA\\LINK.MSG", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(close_file(f));
}

// A listed name is opened without a check of its own only while it is still
// the plain file the listing saw; otherwise the full open decides.
TEST_F(DosFile, AListedNameOpensAsListedOrTakesTheFullOpen) {
  // A listed file starts with its size unknown. Two full buffers leave it unknown, and the third
  // read, of 10 bytes, is the short one that fixes the end.
  const std::string big(2 * dos_file_buffer_size + 10, 'b');
  write_file(root / "area/5.MSG", big);
  write_file(root / "area/6.msg", "other case");
  write_file(root / "area/1.MSG", "target");
  // Without links and FIFOs (Windows) their cases are left out.
  const bool special = !no_special_files;
  if (special) {
    ASSERT_TRUE(make_symlink("1.MSG", root / "area/LINK.MSG"));
    ASSERT_TRUE(make_fifo(root / "area/FIFO", 0666));
    ASSERT_TRUE(make_symlink("FIFO", root / "area/TOFIFO.MSG"));
  }
  // 6.MSG is stored as 6.msg, so where names are case-sensitive the exact open misses it and the
  // full open finds it. The links are not opened by the exact way either: the full open follows
  // LINK.MSG to a regular file and refuses TOFIFO.MSG for its target.
  struct {
    const char* name;
    const char* mode;
    const char* content;  // null: not opened
  } cases[] = {
      {"5.MSG", "r+b", big.c_str()},  {"6.MSG", "r+b", "other case"}, {"LINK.MSG", "rb", "target"},
      {"TOFIFO.MSG", "r+b", nullptr}, {"GONE.MSG", "r+b", nullptr},
  };
  for (const auto& c : cases) {
    if (!special &&
        (std::strcmp(c.name, "LINK.MSG") == 0 || std::strcmp(c.name, "TOFIFO.MSG") == 0))
      continue;
    std::string path = std::string("C:\\AREA\\") + c.name;
    dos_file* f = open_listed_file(path, c.mode);
    if (!c.content) {
      EXPECT_EQ(f, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.name;
    std::vector<char> buf(big.size() + 10);
    std::size_t n = read_block(*f, buf.data(), buf.size());
    EXPECT_EQ(std::string(buf.data(), n), c.content) << c.name;
    EXPECT_EQ(read_block(*f, buf.data(), 1), 0u) << c.name;
    EXPECT_TRUE(close_file(f));
  }
}

TEST_F(DosFile, CloseAllFilesFlushesAndClosesWhatIsOpen) {
  dos_file* a = open_file("C:\\A.TXT", "wt");
  dos_file* b = open_file("C:\\B.MSG", "wb");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(write_text(*a, "a\n"));
  EXPECT_TRUE(write_text(*b, "b\n"));
  // Takes `a` out of the registry, so close_all_files has only `b` left, whose bytes are still in
  // its buffer.
  EXPECT_TRUE(close_file(a));
  close_all_files();
  EXPECT_EQ(read_file(root / "A.TXT"), "a\r\n");
  EXPECT_EQ(read_file(root / "B.MSG"), "b\n");
  // With no file registered the call does nothing, so repeating it is harmless.
  close_all_files();
}

// The buffer holds 64 KiB: lines, CR LF pairs and blocks that straddle it.
TEST_F(DosFile, ReadingGoesOnAcrossTheBufferBoundary) {
  const std::size_t cut = dos_file_buffer_size;
  // The CR is the last byte of the first 64 KiB and its LF the first of the next, so the reader
  // must refill the buffer to recognise the pair. The line then counts cut - 1 letters and one LF,
  // which makes `cut` characters.
  std::string text = std::string(cut - 1, 'a') + "\r\nB\r\n" + std::string(cut + 10, 'c');
  write_file(root / "BIG.TXT", text);
  dos_file* f = open_file("C:\\BIG.TXT", "rt");
  ASSERT_NE(f, nullptr);
  std::vector<char> buf(3 * cut);
  bool end_met = false;
  EXPECT_EQ(read_line(*f, buf.data(), buf.size(), end_met), cut);
  EXPECT_EQ(buf[cut - 2], 'a');
  EXPECT_EQ(buf[cut - 1], '\n');
  EXPECT_EQ(read_line(*f, buf.data(), buf.size(), end_met), 2u);
  EXPECT_STREQ(buf.data(), "B\n");
  EXPECT_EQ(read_line(*f, buf.data(), buf.size(), end_met), cut + 10);
  EXPECT_TRUE(end_met);
  EXPECT_TRUE(close_file(f));

  f = open_file("C:\\BIG.TXT", "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(seek_file(*f, 3));
  EXPECT_EQ(read_block(*f, buf.data(), buf.size()), text.size() - 3);
  EXPECT_TRUE(std::string(buf.data(), text.size() - 3) == text.substr(3));
  EXPECT_EQ(read_block(*f, buf.data(), 1), 0u);
  EXPECT_TRUE(close_file(f));
}

// The size seen at open saves a read at the end, but a file that changed
// since is read to its true end.
TEST_F(DosFile, AFileThatGrowsOrShrinksAfterOpenIsReadToItsEnd) {
  // A short read sets the size anew: 100 bytes that became 40 end at 40. When a read fills the
  // whole buffer and reaches the size seen at open, as in the third row, that size is dropped and
  // reading goes on, which finds the 500 bytes added.
  struct {
    std::size_t before, after;
  } cases[] = {{100, 40},
               {100, 3000},
               {dos_file_buffer_size, dos_file_buffer_size + 500},
               {dos_file_buffer_size + 500, 10}};
  for (const auto& c : cases) {
    std::string host = root / "5.MSG";
    write_file(host, std::string(c.before, 'x'));
    dos_file* f = open_file("C:\\5.MSG", "rb");
    ASSERT_NE(f, nullptr);
    // Opening reads no content into the buffer, so the reads below meet only the new bytes.
    write_file(host, std::string(c.after, 'y'));
    std::vector<char> buf(c.after + c.before + 10);
    EXPECT_EQ(read_block(*f, buf.data(), buf.size()), c.after) << c.before << "->" << c.after;
    EXPECT_TRUE(std::string(buf.data(), c.after) == std::string(c.after, 'y'));
    EXPECT_TRUE(close_file(f));
  }
}

TEST_F(DosFile, UpdateReadsWhatWasWrittenAndWritesWhereItWasRead) {
  write_file(root / "5.MSG", "0123456789");
  dos_file* f = open_file("C:\\5.MSG", "r+b");
  ASSERT_NE(f, nullptr);
  char block[16] = {};
  ASSERT_EQ(read_block(*f, block, 3), 3u);
  EXPECT_TRUE(write_text(*f, "AB"));  // at the position reading reached
  // Reading while writes are pending writes them out first and goes on behind them: "AB" went to
  // offsets 3 and 4, so the next bytes are "56".
  EXPECT_EQ(read_block(*f, block, 2), 2u);
  EXPECT_EQ(std::string(block, 2), "56");
  ASSERT_TRUE(seek_file(*f, 8));
  EXPECT_TRUE(write_text(*f, "XYZ"));  // grows the file
  ASSERT_TRUE(seek_file(*f, 0));
  EXPECT_EQ(read_block(*f, block, sizeof block), 11u);
  EXPECT_EQ(std::string(block, 11), "012AB567XYZ");
  EXPECT_TRUE(set_file_length(*f, 4));
  ASSERT_TRUE(seek_file(*f, 2));
  EXPECT_EQ(read_block(*f, block, sizeof block), 2u);
  EXPECT_EQ(std::string(block, 2), "2A");
  std::string big(3 * dos_file_buffer_size + 7, 'q');
  // Writing starts at offset 4, where the last read stopped. Three full buffers go out during the
  // call and the remaining 7 bytes at the close.
  EXPECT_TRUE(write_text(*f, big));
  EXPECT_TRUE(close_file(f));
  EXPECT_TRUE(read_file(root / "5.MSG") == "012A" + big);
}

TEST_F(DosFile, AReadErrorEndsTheTextAndFailsTheFile) {
  failing_file binary(std::string(100, 'x'), false);
  char block[200];
  // The bytes read before the error are still delivered; only `failed` tells this short count from
  // a normal end of file.
  EXPECT_EQ(read_block(binary.file, block, sizeof block), 100u);
  EXPECT_TRUE(binary.file.failed);
  // Nothing waits to be written here; the flush reports the earlier read error, which stays with
  // the file.
  EXPECT_FALSE(flush_file(binary.file));

  failing_file text("A\r\nB", true);
  EXPECT_EQ(shown(read_lines(text.file, 10)), "[A\\n][B|end]");
  EXPECT_TRUE(text.file.failed);
}

// A file size limit stands in for a full disk.
TEST_F(DosFile, CloseReportsWritesThatDidNotReachTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << no_file_size_limit;
#else
  // Each row fits into the 64 KiB buffer, so the writes themselves meet no limit and the failure
  // first shows when close_file empties the buffer.
  struct {
    std::size_t first, second;  // bytes written by two writes
  } cases[] = {{50, 200}, {20000, 10}, {20000, 0}};
  struct sigaction ignore {
  }, old{};
  // By default this signal ends the process; ignored, it lets the write past the limit fail with
  // an error instead.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  for (const auto& c : cases) {
    dos_file* f = open_file("C:\\FULL.MSG", "wb");
    ASSERT_NE(f, nullptr);
    rlimit saved{}, small{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    small = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    write_text(*f, std::string(c.first, 'x'));
    write_text(*f, std::string(c.second, 'y'));
    bool closed = close_file(f);
    // Restored before the result is checked, so that a failed check does not leave the test run
    // under the small limit.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_FALSE(closed) << c.first << "+" << c.second;
  }
  sigaction(SIGXFSZ, &old, nullptr);
#endif
}

}  // namespace
