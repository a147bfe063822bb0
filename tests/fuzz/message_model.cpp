/*
 * Computes the bytes a message rewrite should leave, working on strings in memory. model_rewrite()
 * finds the own address that fits the header, reads lines with model_reader up to the first origin
 * line, and remembers the last tear line before it. It then builds a new tail from tear line,
 * origin line and the lines that followed, and puts it after the unchanged start of the file.
 * Several conditions along the way return the file as it was, the last one after reading the new
 * tail back.
 */
#include "message_model.h"

#include <cstring>

#include "vornikal_version.h"

namespace {

bool line_end(char c) {
  return c == '\r' || c == '\n';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_without_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

std::string c_text(const std::string& raw) {
  return std::string(raw.c_str());
}

// Low byte first: 0x18 0x01 gives 280. The caller makes sure that at + 1 lies within the file.
std::uint16_t word_at(std::string_view file, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(file[at]) |
                                    (static_cast<unsigned char>(file[at + 1]) << 8));
}

}  // namespace

// Returns a line at its first line end and skips the line ends that directly follow on the next
// call, so CR LF counts once and blank lines vanish. A line end as the very first character still
// gives an empty line.
bool model_reader::next(int max, model_line& line) {
  if (at_end) return false;
  line.offset = static_cast<std::int64_t>(position);
  std::string raw;
  for (;;) {
    if (position >= file.size()) {
      at_end = true;
      // A last line without a line end still counts when it holds text
      // before its first NUL.
      line.text = c_text(raw);
      return !raw.empty() && raw[0] != '\0';
    }
    char c = file[position++];
    if (line_end(c)) {
      if (!after_line_end) {
        after_line_end = true;
        line.text = c_text(raw);
        return true;
      }
      // The skipped character belongs to no line, so the start moves past it.
      ++line.offset;
    } else {
      after_line_end = false;
      raw += c;
    }
    // NULs count towards `max`, although the text is cut at the first one. A line of exactly `max`
    // characters is returned before its line end is read, and that line end then gives an empty
    // line.
    if (static_cast<int>(raw.size()) == max) {
      line.text = c_text(raw);
      return true;
    }
  }
}

std::string model_rewrite(std::string_view file, const model_inputs& in) {
  const std::string untouched(file);
  if (file.size() < 190) return untouched;  // no text: no origin line

  std::uint16_t orig_node = word_at(file, 168);
  std::uint16_t orig_net = word_at(file, 172);
  // Index of the first own address with the header's net and node, or -1 for none. Later steps use
  // -1 to mean that the message is not from an own address.
  int match = -1;
  for (std::size_t i = 0; i < in.addresses.size(); ++i) {
    if (in.addresses[i].net == orig_net && in.addresses[i].node == orig_node) {
      match = static_cast<int>(i);
      break;
    }
  }
  if (match < 0 && !in.zonegate) return untouched;

  model_reader reader{file};
  model_line line;
  bool tear_seen = false, bare = false, opus = false;
  std::string tear_copy;
  std::int64_t tear_offset = -1;
  for (;;) {
    if (!reader.next(119, line)) return untouched;
    const std::string& t = line.text;
    // Three dashes count only alone or before a blank or tab, so "----" is ordinary text. A later
    // tear line replaces an earlier one.
    if (t.size() >= 3 && t.compare(0, 3, "---") == 0 &&
        (t.size() == 3 || t[3] == ' ' || t[3] == '\t')) {
      tear_seen = true;
      bare = t == "---";
      opus = starts_without_case(t, "--- Opu");
      tear_copy = t;
      tear_offset = line.offset;
    }
    if (starts_without_case(t, " * Origin:")) break;
  }
  // Copied, because `line` is used again for the lines after the origin.
  std::string saved_origin = line.text;
  std::int64_t origin_offset = line.offset;

  if (!in.skip_address_check) {
    bool holds = match >= 0 && saved_origin.find(in.addresses[match].text) != std::string::npos;
    if (!in.zonegate && !holds) return untouched;
    // With zonegate on, an origin line that lacks the matched address makes the message count as a
    // foreign one, which also rules out the name change below.
    if (in.zonegate && match >= 0 && !holds) match = -1;
  }
  if (in.tear_guard && tear_seen && !bare && !opus) return untouched;

  const std::string signature = " & Vornikal " VORNIKAL_VERSION;
  const bool writes_origin = in.origin_enabled && !in.drop_tear;
  // Lines come from the reader without their line end, so the own origin line needs the same form
  // to be compared.
  std::string own_origin = in.origin_line;
  if (own_origin.size() >= 2 && own_origin.compare(own_origin.size() - 2, 2, "\r\n") == 0)
    own_origin.resize(own_origin.size() - 2);
  const std::string to = c_text(std::string(file.substr(36, 36)));
  // A pending name change is enough reason to rewrite a message whose origin and tear line are
  // already in place.
  const bool renames = in.fix_sysop && match >= 0 && strnlen(&file[36], 36) < 36 &&
                       to.size() == 5 && starts_without_case(to, "sysop") && to != in.sysop_name;
  // Done already: the origin line this run writes, and signed when signing.
  const bool signed_tear =
      tear_copy.size() >= signature.size() &&
      tear_copy.compare(tear_copy.size() - signature.size(), signature.size(), signature) == 0;
  if (writes_origin && saved_origin == own_origin && (!in.sign_tear || signed_tear) && !renames)
    return untouched;

  // These lines are read with a limit of 99, so one of 150 characters comes back as two, of 99 and
  // 51.
  std::vector<std::string> kept;
  while (reader.next(99, line)) kept.push_back(line.text);

  std::string tail;
  // The tail replaces everything from here on. Text between the tear line and the origin line is
  // lost, as `kept` starts after the origin.
  std::int64_t write_offset = tear_seen ? tear_offset : origin_offset;
  // Dropping the tear line drops the origin line too, and only the kept lines remain.
  if (!in.drop_tear) {
    std::string tear;
    const std::string product = in.tear_text.substr(0, in.tear_text.find_first_of("\r\n"));
    if (!tear_seen || tear_copy == "---") {
      tear = "--- " + product;
    } else if (in.rename_tear) {
      // A tear line that is not bare has a fourth character, so this keeps its dashes with the
      // blank or tab.
      tear = tear_copy.substr(0, 4) + product;
    } else {
      tear = tear_copy;
    }
    bool ends_signed =
        tear.size() >= signature.size() &&
        tear.compare(tear.size() - signature.size(), signature.size(), signature) == 0;
    if (in.sign_tear && !ends_signed) tear += signature;
    tail += tear + "\r\n";
    if (in.zonegate_keep_old && match < 0) {
      std::string marked = saved_origin;
      // The origin prefix has its asterisk at index 1. Changed to " # Origin:", the line is no
      // longer found as an origin.
      marked[1] = '#';
      tail += marked + "\r\n";
    }
    if (in.origin_enabled) tail += in.origin_line;
  }
  for (const std::string& k : kept) tail += k + "\r\n";
  tail += '\0';

  // A tail the next run would read with another origin line stays unwritten.
  std::string next_run(190, 'h');
  next_run += tail;
  model_reader again{next_run};
  bool origin_found = false;
  while (again.next(119, line)) {
    if (!starts_without_case(line.text, " * Origin:")) continue;
    origin_found = true;
    if (!writes_origin || line.text != own_origin) return untouched;
    break;
  }
  if (writes_origin && !origin_found) return untouched;

  std::string result = untouched.substr(0, static_cast<std::size_t>(write_offset)) + tail;
  if (in.fix_sysop && match >= 0) {
    const char* to = &result[36];
    if (strnlen(to, 36) < 36 && std::strlen(to) == 5 && starts_without_case(to, "sysop")) {
      // The copy includes the NUL, and the rest of the old field stays. The name has to fit the 36
      // bytes together with that NUL.
      std::memcpy(&result[36], in.sysop_name.c_str(), in.sysop_name.size() + 1);
    }
  }
  return result;
}
