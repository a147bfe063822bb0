// The keyword configuration. Input parts: option words (section mode comes
// from "/K"), then the file. The addresses, their order, the origin address
// and the zone left behind must be those of a model of the format; a file
// without an address ends the run with 253.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/address_table.h"
#include "config/settings.h"
#include "config/text_config.h"
#include "fuzz_support.h"

namespace {

struct model_address {
  std::string text;
  unsigned net, node;
};

// What the reader is expected to leave behind. While origin_set is false, the origin settings from
// before the read are the expected ones.
struct model_config {
  std::vector<model_address> addresses;
  std::string origin;
  bool origin_set = false;
  // Carried from one address to the next, so an address written without a zone takes the last one
  // seen.
  unsigned zone = 0;
};

// Folds only `a`, and only ASCII letters, so `b` has to be given in upper case.
bool same_word(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// Takes runs of digits in turn as zone, net, node and point, and skips whatever else stands
// between them. After zone 2, the word "280/464" gives net 280 and node 464, with the text
// "2:280/464".
void parse_address(const std::string& word, model_config& m) {
  unsigned value[4] = {0, 0, 0, 0};
  bool found[4] = {false, false, false, false};
  std::size_t pos = 0;
  for (int field = 0; field <= 3; ++field) {
    while (pos < word.size() && (word[pos] < '0' || word[pos] > '9')) ++pos;
    if (pos == word.size()) break;
    unsigned number = 0;
    while (pos < word.size() && word[pos] >= '0' && word[pos] <= '9') {
      // Numbers wrap at 16 bits as they grow: 65537 becomes 1.
      number = (number * 10 + static_cast<unsigned>(word[pos++] - '0')) % 65536;
    }
    // A first number directly followed by a slash is the net, so the zone field is passed over and
    // m.zone stays as it was.
    if (field == 0 && pos < word.size() && word[pos] == '/') field = 1;
    if (field == 0) m.zone = number;
    value[field] = number;
    found[field] = true;
  }
  // The zone has been stored by now, so a word that is dropped here, for a missing net or node or
  // a full table, still changes the zone of later addresses.
  if (!found[1] || !found[2] || m.addresses.size() == max_own_addresses) return;
  char text[40];
  if (found[3]) {
    std::snprintf(text, sizeof text, "%u:%u/%u.%u", m.zone, value[1], value[2], value[3]);
  } else {
    std::snprintf(text, sizeof text, "%u:%u/%u", m.zone, value[1], value[2]);
  }
  m.addresses.push_back({text, value[1], value[2]});
}

// Works in two passes: first the text as a text-mode read would give it, ending at 0x1A and with
// CR LF as LF, then line by line with the first two words of each.
model_config model_of(std::string_view file, bool section_mode) {
  std::string text;
  for (std::size_t i = 0; i < file.size() && file[i] != 0x1A; ++i) {
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
    text += file[i];
  }
  model_config m;
  bool searching = section_mode;
  std::size_t at = 0;
  while (at < text.size()) {
    std::string piece;
    // A piece holds at most 131 characters including its line feed. The rest of a longer line
    // becomes a line of its own, and its first word is tested as a keyword.
    while (piece.size() < 131 && at < text.size()) {
      piece += text[at++];
      if (piece.back() == '\n') break;
    }
    // Going through c_str() cuts the line at its first NUL.
    std::string line(piece.c_str());
    std::vector<std::string> words;
    std::size_t p = 0;
    // Words missing from the line come out empty, so words[1] can be read without a test. A lone
    // CR is no separator here and stays part of its word.
    while (words.size() < 2) {
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\n')) ++p;
      std::size_t start = p;
      while (p < line.size() && line[p] != ' ' && line[p] != '\t' && line[p] != '\n') ++p;
      words.push_back(line.substr(start, p - start));
    }
    // Outside a section no other keyword counts. An END line turns the search on again, so a file
    // may hold several sections, and their addresses add up.
    if (searching) {
      searching = !(same_word(words[0], "BEGIN") && same_word(words[1], "VORNIKAL"));
    } else if (same_word(words[0], "NODE") || same_word(words[0], "AKA")) {
      if (!words[1].empty()) parse_address(words[1], m);
    } else if (same_word(words[0], "ORIGIN")) {
      // An address too long for its field is ignored, never cut.
      if (!words[1].empty() && words[1].size() <= 25) {
        m.origin = words[1];
        m.origin_set = true;
      }
    } else if (section_mode && same_word(words[0], "END") && same_word(words[1], "VORNIKAL")) {
      searching = true;
    }
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_state();
  auto parts = split_parts(data, size, 2);
  apply_options(settings, parts[0]);
  // Set from the raw option text, so reader and model agree on the mode whatever parse_option()
  // made of the words.
  settings.section_mode = parts[0].find("/K") != std::string_view::npos;
  settings.default_path.clear();  // the path read is always ours, never built on /P
  // Taken before the read, as the expected values for a file that sets no origin.
  std::string origin_before = settings.origin_address;
  bool enabled_before = settings.origin_enabled;
  put_file("CONFIG.ZEZ", parts[1]);
  model_config m = model_of(parts[1], settings.section_mode);

  text_config_reader reader{settings, own_addresses};
  int end = run_guarded([&] { read_text_config(reader, "CONFIG.ZEZ"); });
  // The zone and origin checks also apply after an exit, because the model gives them for files
  // without an address too.
  fuzz_check(reader.current_zone == m.zone, "current_zone differs from the model");
  fuzz_check(settings.origin_address == (m.origin_set ? m.origin : origin_before),
             "origin address differs from the model");
  fuzz_check(settings.origin_enabled == (m.origin_set || enabled_before),
             "origin switch differs from the model");
  if (m.addresses.empty()) {
    fuzz_check(end == 253 && own_addresses.count == 0, "no address did not end with 253");
    return 0;
  }
  fuzz_check(end == ran_to_end, "read_text_config ended the run although addresses were found");
  fuzz_check(own_addresses.count == static_cast<int>(m.addresses.size()), "address count differs");
  for (int i = 0; i < own_addresses.count; ++i) {
    const node_address& a = own_addresses.table[i];
    // terminated() comes first, since the comparison after it reads a.text as a C string.
    fuzz_check(terminated(a.text) && m.addresses[i].text == a.text && m.addresses[i].net == a.net &&
                   m.addresses[i].node == a.node,
               "address differs from the model");
  }
  return 0;
}
