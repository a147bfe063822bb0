#pragma once
// An independent model of how a stored message is read line by line and
// what its rewrite must leave behind, for the message fuzz target to compare
// the program with.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line as the reader hands it over: its text up to the first NUL, and the
// file offset of its first character.
struct model_line {
  std::string text;
  std::int64_t offset;
};

// Reads a whole message file the way its text splits into lines (text_lines)
// with `max`.
struct model_reader {
  std::string_view file;
  std::size_t position = 190;
  bool after_line_end = false;
  bool at_end = false;
  // The next line, or false at the end of the text.
  bool next(int max, model_line& line);
};

// What the rewrite depends on besides the file.
struct model_inputs {
  bool zonegate, zonegate_keep_old, skip_address_check, tear_guard, drop_tear, sign_tear,
      rename_tear, origin_enabled, fix_sysop;
  std::string tear_text, origin_line, sysop_name;
  // Own addresses in table order.
  struct address {
    std::uint16_t net, node;
    std::string text;
  };
  std::vector<address> addresses;
};

// The file's bytes after rewrite_msg_file(), or the file itself when it must
// stay untouched.
std::string model_rewrite(std::string_view file, const model_inputs& in);
