/*
 * Writes or fakes a message file, reads it through the msg_file functions and checks the lines and
 * offsets a line source then hands out. Text goes to disk behind a header, open_msg_file and
 * read_msg_text load it into the buffer, and one lines_of overload passes the result to the other,
 * which walks it to the end. Offsets count from the start of the file, so the first text byte is
 * at 190. Failed reads, files shorter than a header and missing files are checked too.
 */
#include "message/msg_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "message/tail_rules.h"
#include "support/failing_file.h"
#include "support/fixture.h"
#include "support/read_line.h"
#include "support/state.h"

namespace {

using MessageText = fresh_state;

using test_support::read_line;

// Every line the splitter hands out for the text of message `m` as read,
// with `max`; `read_failed` tells how the text ended.
std::vector<read_line> lines_of(const msg_file& m, int max, bool* read_failed = nullptr) {
  // The text is a view into the buffer of `m`, so `m` must outlive the walk. Passing `cut` on is
  // what lets the source tell a failed read from a true end.
  text_lines text{text_of(m), message_header_size, m.cut};
  line_source source = text_line_source(text);
  std::vector<read_line> lines;
  std::vector<char> buffer(static_cast<std::size_t>(max) + 1);
  while (source.next(source, buffer.data(), max)) {
    lines.push_back({buffer.data(), source.line_offset});
    // Stops a source that never ends; the check after the loop then fails instead of the test
    // hanging.
    if (lines.size() > 1000) break;
  }
  EXPECT_FALSE(source.next(source, buffer.data(), max)) << "end of text is final";
  if (read_failed) *read_failed = source.read_failed;
  return lines;
}

// The same for a message file with `text`, read whole from disk.
std::vector<read_line> lines_of(const std::string& text, int max, bool* read_failed = nullptr) {
  temp_dir dir;
  std::string path = dir / "5.MSG";
  write_file(path, message_bytes(header_fields{}, text));
  msg_file m;
  EXPECT_TRUE(open_msg_file(m, path.c_str(), false));
  if (!m.file) return {};
  read_msg_text(m, path);
  EXPECT_FALSE(m.cut);
  std::vector<read_line> lines = lines_of(m, max, read_failed);
  EXPECT_TRUE(close_msg_file(m));
  return lines;
}

// Keeps NULs inside the text, where a string built from the pointer alone would stop at the first
// one.
std::string nul_text(const char* text, std::size_t size) {
  return std::string(text, size);
}

struct reader_case {
  const char* name;
  std::string text;
  int max;
  std::vector<read_line> lines;
};

TEST_F(MessageText, HandsOutLinesWithTheirOffsets) {
  // Cut at 119 this gives pieces of 119, 119 and 12 characters, at 190, 309 and 428.
  const std::string long_line(250, 'x');
  // Fills a piece exactly, so its CR LF is met only by the next call and comes out as an empty
  // line at 309; B follows at 311.
  const std::string full_piece(119, 'y');
  const reader_case cases[] = {
      {"crlf", "A\r\nB\r\n", 119, {{"A", 190}, {"B", 193}}},
      {"run of line ends", "A\r\r\r\nB\r", 119, {{"A", 190}, {"B", 195}}},
      {"text opens with a line end", "\r\nA\r", 119, {{"", 190}, {"A", 192}}},
      {"lf and lf cr", "A\nB\n\rC\r", 119, {{"A", 190}, {"B", 192}, {"C", 195}}},
      {"path line, cr, nul", nul_text("\x01PATH: 234/5\r\0", 14), 119, {{"\x01PATH: 234/5", 190}}},
      {"long line in pieces",
       long_line + "\r",
       119,
       {{long_line.substr(0, 119), 190},
        {long_line.substr(0, 119), 309},
        {long_line.substr(0, 12), 428}}},
      {"piece ending at a line end",
       full_piece + "\r\nB\r",
       119,
       {{full_piece, 190}, {"", 309}, {"B", 311}}},
      {"empty text", "", 119, {}},
      {"only CR and LF end lines",
       "A\x8D\x8A\x0C\x0E\x1A\x8D"
       "B\rC\r",
       119,
       {{"A\x8D\x8A\x0C\x0E\x1A\x8D"
         "B",
         190},
        {"C", 199}}},
      // A NUL ends the line's text but still takes its place in the offsets.
      {"nul inside a line", nul_text("A\0B\rC\r", 6), 119, {{"A", 190}, {"C", 194}}},
      {"bytes after the nul are text", nul_text("A\r\0B\r", 5), 119, {{"A", 190}, {"", 192}}},
      // A last line without line end is still handed out...
      {"last line without line end", "A\rB", 119, {{"A", 190}, {"B", 192}}},
      {"last line ended by nul only",
       nul_text("A\r\x01PATH: 1/2\0", 14),
       119,
       {{"A", 190}, {"\x01PATH: 1/2", 192}}},
      // ...unless nothing comes before its first NUL.
      {"last piece only a nul", nul_text("A\r\0", 3), 119, {{"A", 190}}},
      {"last piece a nul and junk", nul_text("A\r\0junk", 7), 119, {{"A", 190}}},
  };
  for (const reader_case& c : cases) {
    EXPECT_EQ(lines_of(c.text, c.max), c.lines) << c.name;
  }
}

TEST_F(MessageText, LineEndSplitAcrossBlocks) {
  // The first block holds text bytes 190..1213: its last byte is a CR, the
  // next block begins with the LF.
  std::string first(1023, 'a');
  // Leaves 923 characters before the CR at 1023: seven pieces of 119, then one of 90 that starts
  // at text byte 933 and ends right at that CR.
  first[99] = '\r';
  std::string text = first + "\r\nNext\r";
  ASSERT_EQ(text[1023], '\r');
  std::vector<read_line> lines = lines_of(text, 119);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), (read_line{"Next", 190 + 1025}));
  // The line that ends with that CR.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].offset +
                static_cast<std::int32_t>(lines[lines.size() - 2].text.size()),
            190 + 1023);
}

// The text comes to 8024 bytes, so the read fills the first 4096 bytes of room and the buffer
// doubles once. No line is longer than 44 characters, so none is split at 119.
TEST_F(MessageText, LinesAcrossManyBlocksKeepTheirOffsets) {
  std::string text;
  std::vector<read_line> expected;
  for (int i = 0; i < 300; ++i) {
    std::string line =
        "Line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), '.');
    expected.push_back({line, static_cast<std::int32_t>(190 + text.size())});
    text += line + (i % 3 == 0 ? "\r\n" : "\r");
  }
  EXPECT_EQ(lines_of(text, 119), expected);
}

TEST_F(MessageText, ReadErrorIsNotTakenForTheEnd) {
  std::string bytes = message_bytes(header_fields{}, "A\rB\r" + std::string(3000, 'x') + "\r");
  failing_file f(bytes, false);
  msg_file m;
  // Sets `m.file` and reads past the header, which is where read_msg_text has to start.
  read_msg_header(m, f.file);
  read_msg_text(m, "5.MSG");
  EXPECT_TRUE(m.cut);
  bool read_failed = false;
  std::vector<std::string> lines;
  for (const read_line& line : lines_of(m, 119, &read_failed)) lines.push_back(line.text);
  EXPECT_TRUE(read_failed);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "A");
  EXPECT_EQ(lines[1], "B");
  // Read whole, the 3000 characters would make 26 pieces (25 of 119 and one of 25) after A and B.
  EXPECT_LT(lines.size(), 2u + 26u) << "the pieces after the failed block are not handed out";
  // The stream belongs to `f`, so `m` drops it without closing it.
  m.file = nullptr;

  // The same text read to its end is no failure.
  lines_of("A\rB\r" + std::string(3000, 'x') + "\r", 119, &read_failed);
  EXPECT_FALSE(read_failed);
}

TEST_F(MessageText, ShortFileHasNoText) {
  temp_dir dir;
  std::string path = dir / "5.MSG";
  // Shorter than the 190-byte header, so reading the header uses up the file and the text is
  // empty.
  write_file(path, std::string(100, 'A'));
  msg_file m;
  ASSERT_TRUE(open_msg_file(m, path.c_str(), false));
  read_msg_text(m, path);
  EXPECT_TRUE(lines_of(m, 119).empty());
  close_msg_file(m);
}

TEST_F(MessageText, MissingFileDoesNotOpen) {
  temp_dir dir;
  msg_file m;
  EXPECT_FALSE(open_msg_file(m, (dir / "7.MSG").c_str(), false));
  // Opening for update must not create the file.
  EXPECT_FALSE(file_exists(dir / "7.MSG"));
}

}  // namespace
