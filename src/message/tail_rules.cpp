#include "message/tail_rules.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "config/settings.h"
#include "platform/ascii.h"
#include "platform/text_copy.h"
#include "vornikal_version.h"

namespace {

constexpr std::string_view tear_signature = " & Vornikal " VORNIKAL_VERSION;
constexpr int kept_piece_max = 99;

// Where the first CR or LF at or after `from` lies (text.size() when none),
// by a plain look at each byte: the texts looked at here are a line long.
inline std::size_t line_end_in(std::string_view text, std::size_t from = 0) {
  while (from < text.size() && text[from] != '\r' && text[from] != '\n') ++from;
  return from;
}

inline bool is_tear_line(std::string_view line) {
  return line.substr(0, 3) == "---" && (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
}

// The index of the first `c` at or after `from` in `text` (text.size() when
// none), kept in `at` until the reading passes it.
std::size_t next_byte(std::string_view text, std::size_t from, char c, std::size_t& at,
                      bool searched) {
  if (searched && at >= from) return at;
  if (from >= text.size()) return at = text.size();
  const void* found = std::memchr(text.data() + from, c, text.size() - from);
  at =
      found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
  return at;
}

// The next line or piece of `t` in place: `count` bytes from `start`, of
// which `shown` lie before the first NUL. False at the end of the text.
inline bool next_text_piece(text_lines& t, std::size_t max, std::size_t& start, std::size_t& count,
                            std::size_t& shown) {
  if (t.at_end || max < 1) return false;
  const char* data = t.text.data();
  std::size_t size = t.text.size();
  std::size_t p = t.position;
  // A line end right after one ends no line.
  if (t.after_line_end) {
    while (p < size && (data[p] == '\r' || data[p] == '\n')) ++p;
  }
  std::size_t room = std::min(size - p, max);
  std::size_t line_end = std::min(next_byte(t.text, p, '\r', t.next_cr, t.searched),
                                  next_byte(t.text, p, '\n', t.next_lf, t.searched));
  std::size_t nul = next_byte(t.text, p, '\0', t.next_nul, t.searched);
  t.searched = true;
  count = std::min(line_end - p, room);
  shown = std::min(nul - p, count);
  start = p;
  if (count < room) {
    t.position = p + count + 1;
    t.after_line_end = true;
  } else if (count == max) {
    t.position = p + count;
    t.after_line_end = false;
  } else {
    t.position = size;
    t.at_end = true;
    if (shown == 0) return false;
  }
  return true;
}

bool next_text_line(line_source& source, char* buffer, int max) {
  text_lines& t = *static_cast<text_lines*>(source.state);
  std::size_t start, count, shown;
  if (max < 1 || !next_text_piece(t, static_cast<std::size_t>(max), start, count, shown)) {
    source.read_failed = t.cut;
    return false;
  }
  if (count > 0) std::memcpy(buffer, t.text.data() + start, count);
  buffer[count] = '\0';
  source.length = static_cast<std::int32_t>(shown);
  source.line_offset = t.base + static_cast<std::int32_t>(start);
  return true;
}

// The new tear line, without line end.
void append_tear_line(const settings_record& settings, const tail_decision& d, std::string& tail) {
  std::string_view product = text_of(settings.tear_text);  // holds no line end
  if (d.tear == tear_kind::none || d.tear == tear_kind::bare) {
    tail += "--- ";
    tail += product;
  } else if (settings.rename_tear) {
    tail.append(d.tear_line, 4);  // "---" and the space or tab after it
    tail += product;
  } else {
    tail.append(d.tear_line, d.tear_length);
  }
  // Signed once: a tear line signed by an earlier run keeps its one signature.
  if (settings.sign_tear && !tail.ends_with(tear_signature)) tail += tear_signature;
}

}  // namespace

line_source text_line_source(text_lines& lines) {
  line_source source;
  source.next = next_text_line;
  source.state = &lines;
  return source;
}

bool sender_accepted(const settings_record& settings, int match_index) {
  return match_index != -1 || settings.zonegate;
}

namespace {

// Reads lines up to the first origin line into `d`: true when one was found.
// `next_line` gives the next line up to its first NUL and sets line_offset.
template <class next_line_reader>
bool find_origin_line(line_source& lines, tail_decision& d, next_line_reader next_line) {
  std::int32_t tear_offset = -1;
  std::string_view line;
  for (;;) {
    if (!next_line(line)) return false;
    // Tear and origin lines begin with '-' or ' ': most lines are passed at once.
    if (line.empty() || (line[0] != '-' && line[0] != ' ')) continue;
    if (is_tear_line(line)) {
      d.tear = line == "---"                          ? tear_kind::bare
               : starts_with_letters(line, "--- Opu") ? tear_kind::opus
                                                      : tear_kind::other;
      copy_text(d.tear_line, line);
      d.tear_length = static_cast<std::uint8_t>(std::min<std::size_t>(line.size(), tail_line_max));
      tear_offset = lines.line_offset;
    }
    if (starts_with_letters(line, " * Origin:")) break;
  }
  copy_text(d.old_origin, line);
  d.origin_length = static_cast<std::uint8_t>(std::min<std::size_t>(line.size(), tail_line_max));
  d.write_offset = d.tear == tear_kind::none ? lines.line_offset : tear_offset;
  return true;
}

}  // namespace

tail_decision find_tail(const settings_record& settings, line_source& lines, int match_index,
                        std::string_view own_address) {
  tail_decision d;
  d.match_index = match_index;
  if (!sender_accepted(settings, match_index)) return d;

  bool found;
  if (lines.next == next_text_line) {
    // A text in memory: its lines are looked at in place, not copied.
    // A copy of the reading state, which the compiler keeps in registers.
    text_lines& kept = *static_cast<text_lines*>(lines.state);
    text_lines t = kept;
    found = find_origin_line(lines, d, [&lines, &t](std::string_view& line) {
      std::size_t start, count, shown;
      if (!next_text_piece(t, tail_line_max, start, count, shown)) {
        lines.read_failed = t.cut;
        return false;
      }
      line = t.text.substr(start, shown);
      lines.length = static_cast<std::int32_t>(shown);
      lines.line_offset = t.base + static_cast<std::int32_t>(start);
      return true;
    });
    kept = t;
  } else {
    char line_text[tail_line_max + 1];
    found = find_origin_line(lines, d, [&lines, &line_text](std::string_view& line) {
      if (!lines.next(lines, line_text, tail_line_max)) return false;
      // The source may tell the line's length up to its first NUL.
      line = lines.length >= 0 ? std::string_view(line_text, static_cast<std::size_t>(lines.length))
                               : std::string_view(line_text);
      return true;
    });
  }
  if (!found) {
    d.verdict = lines.read_failed ? tail_verdict::read_failed : tail_verdict::no_origin;
    return d;
  }

  if (!settings.skip_address_check && match_index != -1) {
    bool has_address =
        std::string_view(d.old_origin, d.origin_length).find(own_address) != std::string_view::npos;
    if (!has_address && !settings.zonegate) {
      d.verdict = tail_verdict::address_missing;
      return d;
    }
    if (!has_address) d.match_index = -1;
  }
  if (settings.tear_guard && d.tear == tear_kind::other) {
    d.verdict = tail_verdict::tear_guarded;
    return d;
  }
  d.verdict = tail_verdict::rewrite;
  return d;
}

bool compose_tail(const settings_record& settings, const tail_decision& decision,
                  line_source& lines, std::string_view area_origin, tail_format format,
                  std::string& tail) {
  try {
    if (!settings.drop_tear) {
      append_tear_line(settings, decision, tail);
      tail += format.line_end;
      if (settings.zonegate_keep_old && decision.match_index == -1) {
        std::size_t at = tail.size();
        tail.append(decision.old_origin, decision.origin_length);
        tail[at + 1] = '#';  // " * Origin:" becomes " # Origin:"
        tail += format.line_end;
      }
      if (settings.origin_enabled) {
        if (area_origin.ends_with("\r\n")) {
          area_origin.remove_suffix(2);
          tail += area_origin;
          tail += format.line_end;
        } else {
          tail += area_origin;
        }
      }
    }
    char piece[kept_piece_max + 1];
    while (lines.next(lines, piece, kept_piece_max)) {
      tail.append(piece, std::strlen(piece));
      tail += format.line_end;
    }
    if (format.nul_ends) tail += '\0';
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool renames_sysop(const settings_record& settings, const tail_decision& decision,
                   std::string_view to_name, std::string_view sysop_name) {
  // A sysop named Sysop is renamed to what the field already holds.
  return settings.fix_sysop && decision.match_index != -1 && same_letters(to_name, "Sysop") &&
         to_name != sysop_name;
}

bool tail_already_done(const settings_record& settings, const tail_decision& decision,
                       std::string_view area_origin) {
  if (decision.verdict != tail_verdict::rewrite || settings.drop_tear || !settings.origin_enabled)
    return false;
  if (area_origin.ends_with("\r\n")) area_origin.remove_suffix(2);
  if (std::string_view(decision.old_origin, decision.origin_length) != area_origin) return false;
  return !settings.sign_tear ||
         std::string_view(decision.tear_line, decision.tear_length).ends_with(tear_signature);
}

bool leaves_origin_for_later(const settings_record& settings, std::string_view tail,
                             std::string_view area_origin) {
  const bool writes_origin = settings.origin_enabled && !settings.drop_tear;
  if (area_origin.ends_with("\r\n")) area_origin.remove_suffix(2);
  // The next run reads lines in pieces; the first origin line counts. What
  // this run writes is known: a tear line without line ends inside (its own
  // ends in CR), a marked old origin line and the area's origin line of one
  // piece each, kept lines of at most kept_piece_max characters.
  if (writes_origin && area_origin.size() > static_cast<std::size_t>(tail_line_max)) return true;
  std::size_t at = 0;
  if (!settings.drop_tear) {
    const std::size_t end = std::min(tail.find('\r'), tail.size());
    for (std::size_t piece = tail_line_max; piece < end; piece += tail_line_max) {
      if (starts_with_letters(tail.substr(piece, end - piece), " * Origin:")) return true;
    }
    at = end;
  }
  if (writes_origin) return false;
  while (at < tail.size()) {
    while (at < tail.size() && (tail[at] == '\r' || tail[at] == '\n')) ++at;
    if (starts_with_letters(tail.substr(at), " * Origin:")) return true;
    at = line_end_in(tail, at);
  }
  return false;
}