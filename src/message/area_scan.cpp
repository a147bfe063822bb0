#include "message/area_scan.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "config/settings.h"
#include "message/current_area.h"
#include "message/origin_line.h"
#include "message/rewriter.h"
#include "message/run_tally.h"
#include "platform/ascii.h"
#include "platform/dir_search.h"
#include "platform/dos_file.h"
#include "platform/failure_kind.h"
#include "platform/fatal_exit.h"
#include "platform/host_path.h"
#include "platform/little_endian.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

std::uint16_t high_water;
std::vector<message_name> message_list;
std::int32_t names_listed;
bool listed_whole = true;
std::int16_t area_changed;
listed_file listed_mark;

namespace {

// Most names a listing counts: their count is printed as an int.
constexpr std::int32_t max_messages = INT32_MAX;

// The listing said of every name in message_list that it is a regular file.
bool listed_regular = false;

// The word at 184 of the area's 1.MSG; 0 when there is none. Sets
// `unreadable` (and warns) when a 1.MSG is there but cannot be read: a mark of
// 1 then would have every old message rewritten again.
std::int16_t mark_from_1_msg(const char* dir, const listed_file* listed, bool& unreadable) {
  unreadable = false;
  // A whole listing that saw no 1.MSG among the regular files: none to read.
  if (listed && !listed->name[0]) return 0;
  const bool plain = listed && listed->plain;
  path_text path;
  if (!join_path(path, dir, plain ? listed->name : "1.msg")) return 0;
  dos_file* f = plain ? open_listed_file(path, "rb") : open_file(path, "rb");
  if (!f) {
    unreadable = failed_on_existing_file(path_failure.error);
    if (unreadable) warn_area_file_unreadable(path);
    return 0;
  }
  unsigned char word[2];
  bool ok = seek_file(*f, 184) && read_block(*f, word, 2) == 2;
  // A short file holds no mark; a failed read says nothing of one.
  unreadable = f->failed;
  int error = last_file_error;
  close_file(f);
  if (unreadable) {
    record_file_failure(path, error);
    warn_area_file_unreadable(path);
  }
  if (!ok) return 0;
  return static_cast<std::int16_t>(read_le16(word));
}

// True when message high_water + 1 exists in the area.
bool next_message_exists() {
  path_text probe;
  char name[16];
  int n = std::snprintf(name, sizeof name, "%u.msg", static_cast<unsigned>(high_water) + 1u);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) return true;
  if (!join_path(probe, text_of(area_dir), name)) return true;
  return find_first(probe, 0) != nullptr;
}

}  // namespace

std::uint16_t message_number(const char* name) {
  const char* p = name;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::uint16_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = static_cast<std::uint16_t>(value * 10u + (*p - '0'));
  return negative ? static_cast<std::uint16_t>(0u - value) : value;
}

std::uint16_t read_high_water(const char* dir, const listed_file* listed, bool* unreadable) {
  bool failed = false;
  std::int16_t mark = mark_from_1_msg(dir, listed, failed);
  if (unreadable) *unreadable = failed;
  if (failed) return 0;
  if (mark > 0) {
    if (!settings.quiet) std::printf("High-water mark: %d.\n", mark);
    return static_cast<std::uint16_t>(mark);
  }
  if (!settings.quiet) std::fputs("High-water mark not found; assuming 1.\n", stdout);
  return 1;
}

namespace {

// One search over an area: with an origin file wanted, "*.*" (the names are
// matched here), else the message pattern itself.
struct area_search {
  path_text search;
  wildcard messages;
  bool all_names = false;
};

area_search make_search(const char* pattern, bool all_names) {
  area_search s;
  std::string_view whole(pattern);
  std::size_t cut = whole.find_last_of("\\/:");
  std::string_view name_pattern = cut == std::string_view::npos ? whole : whole.substr(cut + 1);
  s.messages = make_wildcard(name_pattern);
  std::string_view dir = whole.substr(0, whole.size() - name_pattern.size());
  s.all_names = all_names && join_path(s.search, dir, "*.*");
  if (!s.all_names) copy_text(s.search, whole);
  return s;
}

bool is_message(const area_search& s, const char* name) {
  return !s.all_names || wildcard_matches(s.messages, name);
}

}  // namespace

bool list_messages(const char* pattern, listed_file* origin) {
  release_message_list();
  names_listed = 0;
  listed_whole = true;
  listed_regular = true;
  listed_mark = listed_file{};
  // With origin, one pass over the directory ("*.*") serves both the
  // message names and the area's origin file, so a big area is read once.
  const area_search s = make_search(pattern, origin != nullptr);
  if (origin) *origin = listed_file{};
  const wildcard origin_files = make_wildcard("ORIGIN.*");
  try {
    // Once, whole: growing by doubling would hold two copies for a moment.
    if (message_list.capacity() < names_held) message_list.reserve(names_held);
    for (const char* name = find_first(s.search, 0); name; name = find_next()) {
      if (s.all_names && !origin->name[0] && wildcard_matches(origin_files, name)) {
        copy_text(origin->name, name);
        origin->plain = found_listed_regular();
      }
      if (same_letters(name, "1.MSG")) {
        // Two spellings: which one is read is the lookup's to say.
        listed_mark.plain = !listed_mark.name[0] && found_listed_regular();
        copy_text(listed_mark.name, name);
      }
      if (!is_message(s, name)) continue;
      message_name entry;
      // The search returns 8.3 names only; anything longer cannot be an entry.
      if (!copy_text(entry.data(), entry.size(), name)) continue;
      if (names_listed == max_messages) throw std::bad_alloc();
      ++names_listed;
      if (message_list.size() == names_held) {
        listed_whole = false;
        continue;
      }
      message_list.push_back(entry);
      listed_regular = listed_regular && found_listed_regular();
    }
  } catch (const std::bad_alloc&) {
    release_message_list();
    names_listed = 0;
    return false;
  }
  return true;
}

namespace {

// What the scan of one area has done so far.
struct area_progress {
  bool want_origin = false;  // the origin line is still to be built
  bool handed_over = false;  // a message went to the rewriter (its progress line is open)
  bool skipped = false;      // the origin file could not be read: the area is left alone
};

// Hands one listed message to the rewriter when it is above the mark; builds
// the area's origin line before the first. Every message but one found done
// already makes the area changed.
void hand_over(const char* name, bool regular, area_progress& p, const listed_file& origin) {
  if (p.skipped || message_number(name) <= high_water) return;
  // Built only once a message needs it, from the origin file the listing found.
  if (p.want_origin) {
    p.want_origin = false;
    if (!build_origin_line(origin.name[0] ? origin.name : nullptr, origin.plain)) {
      p.skipped = true;
      return;
    }
  }
  ++run_tally.messages_above_mark;
  path_text path;
  // Fits: area_dir is at most max_area_dir characters and a name at most 12.
  join_path(path, text_of(area_dir), name);
  p.handed_over = true;
  if (rewrite_message(path, regular)) area_changed = 1;
}

}  // namespace

void scan_area() {
  area_changed = 0;
  if (check_directory(text_of(area_dir)) == directory_unreadable) {
    warn_area_unreadable();
    return;
  }
  listed_file origin;
  area_progress progress;
  progress.want_origin = settings.origin_enabled != 0;
  const bool want_origin = progress.want_origin;
  bool listed = false;
  bool mark_unreadable = false;
  if (settings.quick_check) {
    high_water = read_high_water(area_dir, nullptr, &mark_unreadable);
    if (mark_unreadable) return;
    if (!next_message_exists()) {
      if (!settings.quiet) std::fputs("No new messages.\n", stdout);
      return;
    }
    listed = list_messages(area_pattern, want_origin ? &origin : nullptr);
  } else {
    // Listed first: the listing tells what 1.MSG is, so reading the mark
    // needs no check of its own.
    listed = list_messages(area_pattern, want_origin ? &origin : nullptr);
    if (listed && !search_failed()) {
      high_water = read_high_water(area_dir, &listed_mark, &mark_unreadable);
    } else {
      const path_failure_record listing_failure = path_failure;
      high_water = read_high_water(area_dir, nullptr, &mark_unreadable);
      path_failure = listing_failure;
    }
    if (mark_unreadable) {
      release_message_list();
      return;
    }
  }
  if (!listed) fatal_exit(1, "Error: too many messages to fit in memory.");
  if (search_failed()) {
    // Opened a moment ago, unreadable now: the list is not the area's.
    release_message_list();
    warn_area_unreadable();
    return;
  }
  ++run_tally.areas_processed;
  if (!settings.quiet) std::printf("Messages found:  %d\n", static_cast<int>(names_listed));

  if (listed_whole) {
    for (const message_name& name : message_list)
      hand_over(name.data(), listed_regular, progress, origin);
  } else {
    // More names than a listing holds: list the area again as its messages
    // are handed over, in the same directory order.
    release_message_list();
    const area_search s = make_search(area_pattern, want_origin);
    for (const char* name = find_first(s.search, 0); name; name = find_next()) {
      if (!is_message(s, name) || std::strlen(name) >= sizeof(message_name)) continue;
      message_name entry;
      copy_text(entry.data(), entry.size(), name);
      hand_over(entry.data(), found_listed_regular(), progress, origin);
      if (progress.skipped) break;
    }
    if (search_failed() && !progress.skipped) warn_area_unreadable();
  }
  if (progress.handed_over && !settings.quiet) std::fputs("\n", stdout);
}

void release_message_list() {
  message_list.clear();
}
