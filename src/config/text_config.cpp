#include "config/text_config.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "config/address_table.h"
#include "config/config_line.h"
#include "config/settings.h"
#include "platform/ascii.h"
#include "platform/diagnostic.h"
#include "platform/dos_file.h"
#include "platform/fatal_exit.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

namespace {

bool is_word_break(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The next word at or after `pos`; empty when the line has no more.
std::string_view next_word(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && is_word_break(line[pos])) ++pos;
  std::size_t start = pos;
  while (pos < line.size() && !is_word_break(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// What one file's reading carries from line to line.
struct reader_state {
  text_config_reader& reader;
  bool searching;  // section mode, before BEGIN VORNIKAL
  long left_out;   // addresses past the table's capacity
};

void parse_address(std::string_view word, reader_state& state) {
  std::uint16_t& current_zone = state.reader.current_zone;
  own_address_record& own = state.reader.own;
  std::uint16_t value[4] = {0, 0, 0, 0};
  bool found[4] = {false, false, false, false};
  std::size_t pos = 0;
  int field = 0;
  while (field <= 3) {
    while (pos < word.size() && !is_digit(word[pos])) ++pos;
    if (pos == word.size()) break;
    std::uint16_t number = 0;
    while (pos < word.size() && is_digit(word[pos])) {
      number = static_cast<std::uint16_t>(number * 10u + static_cast<unsigned>(word[pos] - '0'));
      ++pos;
    }
    if (field == 0 && pos < word.size() && word[pos] == '/') field = 1;
    if (field == 0) current_zone = number;
    value[field] = number;
    found[field] = true;
    ++field;
  }
  if (!found[1] || !found[2]) return;

  char text[sizeof own.table[0].text];
  int n = found[3] ? std::snprintf(text, sizeof text, "%u:%u/%u.%u", unsigned{current_zone},
                                   unsigned{value[1]}, unsigned{value[2]}, unsigned{value[3]})
                   : std::snprintf(text, sizeof text, "%u:%u/%u", unsigned{current_zone},
                                   unsigned{value[1]}, unsigned{value[2]});
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) return;  // cannot happen: 5 digits each

  if (own.count >= max_own_addresses) {
    ++state.left_out;
    return;
  }
  const bool quiet = state.reader.settings.quiet != 0;
  if (own.count == 0 && !quiet) std::printf("Processing for nodes:\n");
  if (!quiet) std::printf("  %s\n", text);
  add_own_address(own, text, value[1], value[2]);
}

void handle_line(std::string_view line, reader_state& state) {
  settings_record& settings = state.reader.settings;
  std::size_t pos = 0;
  std::string_view keyword = next_word(line, pos);
  std::string_view operand = next_word(line, pos);
  if (state.searching) {
    if (same_letters(keyword, "BEGIN") && same_letters(operand, "VORNIKAL"))
      state.searching = false;
    return;
  }
  if (same_letters(keyword, "NODE") || same_letters(keyword, "AKA")) {
    if (!operand.empty()) parse_address(operand, state);
  } else if (same_letters(keyword, "ORIGIN")) {
    if (operand.empty()) return;
    // Never cut an address: a cut one would name another system.
    if (operand.size() >= sizeof settings.origin_address) {
      warning("ORIGIN address too long, ignored: %.*s", static_cast<int>(operand.size()),
              operand.data());
      return;
    }
    copy_text(settings.origin_address, operand);
    settings.origin_enabled = 1;
  } else if (settings.section_mode && same_letters(keyword, "END")) {
    if (same_letters(operand, "VORNIKAL")) state.searching = true;
  }
}

}  // namespace

void read_text_config(text_config_reader& reader, const std::string& path) {
  const settings_record& settings = reader.settings;
  dos_file* f =
      path_usable(settings, path, !settings.config_path_given) ? open_file(path, "rt") : nullptr;
  if (!f) fatal_path_exit(254, "Cannot open configuration file %s.", path.c_str());
  read_text_config_from(reader, *f, path);
  close_file(f);
}

void read_text_config_from(text_config_reader& reader, dos_file& f, const std::string& path) {
  const settings_record& settings = reader.settings;
  reader.own.count = 0;
  reader_state state{reader, settings.section_mode != 0, 0};
  char buf[config_line_size];
  for (;;) {
    bool end_met = false;
    std::size_t n = read_line(f, buf, sizeof buf, end_met);
    // A NUL ends the line's text, as it does in any C string. A piece cut
    // by a read error may hold half an address: it is not taken.
    if (n > 0 && !f.failed) handle_line(std::string_view(buf, strnlen(buf, n)), state);
    if (end_met || n == 0) break;
  }
  if (f.failed) {
    // The addresses after the failure are unknown: a run with only some of
    // them would leave the others' messages alone. A later run may read it.
    record_file_failure(path, last_file_error);
    fatal_path_exit(3, "Cannot read configuration file %s.", path.c_str());
  }

  if (state.left_out > 0) {
    warning("only %d own addresses kept, %ld left out.", max_own_addresses, state.left_out);
  }
  if (reader.own.count == 0) {
    record_file_failure(path, 0,
                        settings.section_mode
                            ? "no NODE or AKA line with an address in a BEGIN VORNIKAL section"
                            : "no NODE or AKA line with an address");
    fatal_path_exit(253, "No valid node addresses found in file %s.", path.c_str());
  }
}
