#include "message/msg_listing.h"

#include <cstdio>
#include <new>

#include "message/run_warnings.h"
#include "platform/ascii.h"
#include "platform/dos_file.h"
#include "platform/failure_kind.h"
#include "platform/host_path.h"
#include "platform/little_endian.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

namespace {

// Most names a listing counts: their count is printed as an int.
constexpr std::int32_t max_messages = INT32_MAX;

// The word at 184 of the area's 1.MSG; 0 when there is none. Sets
// `unreadable` (and warns) when a 1.MSG is there but cannot be read: a mark of
// 1 then would have every old message rewritten again.
std::int16_t mark_from_1_msg(run_context& ctx, std::string_view dir, const listed_file* listed,
                             bool& unreadable) {
  unreadable = false;
  // A whole listing that saw no 1.MSG among the regular files: none to read.
  if (listed && !listed->name[0]) return 0;
  const bool plain = listed && listed->plain;
  path_text path;
  if (!join_path(path, dir, plain ? listed->name : "1.msg")) return 0;
  dos_file* f = plain ? open_listed_file(path, "rb") : open_file(path, "rb");
  if (!f) {
    unreadable = failed_on_existing_file(path_failure.error);
    if (unreadable) warn_area_file_unreadable(ctx, path);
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
    warn_area_file_unreadable(ctx, path);
  }
  if (!ok) return 0;
  return static_cast<std::int16_t>(read_le16(word));
}

// Notes what one name of the listing is besides a message name.
void note_other_file(message_listing& listing, const area_search& s, const wildcard& origin_files,
                     const char* name) {
  if (s.all_names && !listing.origin.name[0] && wildcard_matches(origin_files, name)) {
    copy_text(listing.origin.name, name);
    listing.origin.plain = found_listed_regular();
  }
  if (same_letters(name, "1.MSG")) {
    // Two spellings: which one is read is the lookup's to say.
    listing.mark.plain = !listing.mark.name[0] && found_listed_regular();
    copy_text(listing.mark.name, name);
  }
}

}  // namespace

std::uint16_t read_high_water(run_context& ctx, std::string_view dir, const listed_file* listed,
                              bool* unreadable) {
  bool failed = false;
  std::int16_t mark = mark_from_1_msg(ctx, dir, listed, failed);
  if (unreadable) *unreadable = failed;
  if (failed) return 0;
  if (mark > 0) {
    if (!ctx.settings.quiet) std::printf("High-water mark: %d.\n", mark);
    return static_cast<std::uint16_t>(mark);
  }
  if (!ctx.settings.quiet) std::fputs("High-water mark not found; assuming 1.\n", stdout);
  return 1;
}

area_search make_search(std::string_view whole, bool all_names) {
  area_search s;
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

bool list_messages(std::string_view pattern, message_listing& listing, bool want_origin) {
  listing.names.clear();
  listing.names_listed = 0;
  listing.whole = true;
  listing.regular = true;
  listing.mark = listed_file{};
  listing.origin = listed_file{};
  // With an origin file wanted, one pass over the directory ("*.*") serves
  // both the message names and the origin file, so a big area is read once.
  const area_search s = make_search(pattern, want_origin);
  const wildcard origin_files = make_wildcard("ORIGIN.*");
  try {
    // Once, whole: growing by doubling would hold two copies for a moment.
    if (listing.names.capacity() < names_held) listing.names.reserve(names_held);
    for (const char* name = find_first(s.search, 0); name; name = find_next()) {
      note_other_file(listing, s, origin_files, name);
      if (!is_message(s, name)) continue;
      message_name entry;
      // The search returns 8.3 names only; anything longer cannot be an entry.
      if (!copy_text(entry.data(), entry.size(), name)) continue;
      if (listing.names_listed == max_messages) throw std::bad_alloc();
      ++listing.names_listed;
      if (listing.names.size() == names_held) {
        listing.whole = false;
        continue;
      }
      listing.names.push_back(entry);
      listing.regular = listing.regular && found_listed_regular();
    }
  } catch (const std::bad_alloc&) {
    listing.names.clear();
    listing.names_listed = 0;
    return false;
  }
  return true;
}
