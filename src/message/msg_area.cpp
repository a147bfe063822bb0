#include "message/msg_area.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "message/base_scan.h"
#include "message/msg_listing.h"
#include "message/msg_message.h"
#include "message/run_warnings.h"
#include "platform/dir_search.h"
#include "platform/failure_kind.h"
#include "platform/fatal_exit.h"
#include "platform/path_failure.h"
#include "platform/record_lock.h"
#include "platform/text_copy.h"

namespace {

struct msg_area {
  std::string pattern;  // the directory and "*.MSG"
  std::uint16_t high_water = 0;
  message_listing listing;
  std::size_t next_name = 0;
  // More names than a listing holds: the area is listed again as its
  // messages are handed over, in the same directory order.
  bool relisting = false;
  bool search_started = false;
  area_search search;
  bool regular = false;  // the listing said the message in hand is a regular file
  msg_file message;
  // One message alone, not listed (rewrite_msg_file).
  bool single = false;
  bool single_taken = false;
  // Every way out of a scan closes the message in hand.
  ~msg_area() { close_msg_file(message); }
};

msg_area& area_of(void* base) {
  return *static_cast<msg_area*>(base);
}

bool reload_area(run_context&, void*) {
  return false;
}

void close_area(run_context& ctx, void* base) {
  msg_area& a = area_of(base);
  a.listing.names.clear();
  a.listing.names.swap(ctx.buffers.names);
  a.message.buffer.swap(ctx.buffers.text);
  delete &a;
}

// True when message high_water + 1 exists in the area.
bool next_message_exists(const run_context& ctx, const msg_area& a) {
  path_text probe;
  char name[16];
  int n = std::snprintf(name, sizeof name, "%u.msg", static_cast<unsigned>(a.high_water) + 1u);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) return true;
  if (!join_path(probe, ctx.area.dir, name)) return true;
  return find_first(probe, 0) != nullptr;
}

// Lists the area and reads its mark; false when the area is to be skipped.
bool list_area(run_context& ctx, msg_area& a) {
  const bool want_origin = ctx.settings.origin_enabled != 0;
  bool listed = false;
  bool mark_unreadable = false;
  if (ctx.settings.quick_check) {
    a.high_water = read_high_water(ctx, ctx.area.dir, nullptr, &mark_unreadable);
    if (mark_unreadable) return false;
    ctx.area.mark = a.high_water;
    if (!next_message_exists(ctx, a)) {
      if (!ctx.settings.quiet) std::fputs("No new messages.\n", stdout);
      return false;
    }
    listed = list_messages(a.pattern, a.listing, want_origin);
  } else {
    // Listed first: the listing tells what 1.MSG is, so reading the mark
    // needs no check of its own.
    listed = list_messages(a.pattern, a.listing, want_origin);
    if (listed && !search_failed()) {
      a.high_water = read_high_water(ctx, ctx.area.dir, &a.listing.mark, &mark_unreadable);
    } else {
      const path_failure_record listing_failure = path_failure;
      a.high_water = read_high_water(ctx, ctx.area.dir, nullptr, &mark_unreadable);
      path_failure = listing_failure;
    }
    if (mark_unreadable) return false;
  }
  ctx.area.mark = a.high_water;
  if (!listed) fatal_exit(1, "Error: too many messages to fit in memory.");
  if (search_failed()) {
    // Opened a moment ago, unreadable now: the list is not the area's.
    warn_area_unreadable(ctx);
    return false;
  }
  return true;
}

bool open_area(run_context& ctx, void*& base, std::int32_t& messages) {
  if (check_directory(ctx.area.dir) == directory_unreadable) {
    warn_area_unreadable(ctx);
    return false;
  }
  auto* a = new msg_area;
  a->pattern = ctx.area.dir + "*.MSG";
  // The run's buffers serve every area in turn: one listing's room, kept.
  a->listing.names.swap(ctx.buffers.names);
  a->message.buffer.swap(ctx.buffers.text);
  base = a;
  if (!list_area(ctx, *a)) {
    close_area(ctx, a);
    return false;
  }
  ctx.area.origin_listed = true;
  ctx.area.origin_name = a->listing.origin.name;
  ctx.area.origin_plain = a->listing.origin.plain;
  messages = a->listing.names_listed;
  if (!a->listing.whole) {
    a->listing.names = {};
    a->relisting = true;
    a->search = make_search(a->pattern, ctx.settings.origin_enabled != 0);
  }
  return true;
}

// The next name of the area, listed or listed again; null at its end.
const char* next_name(run_context& ctx, msg_area& a, message_name& entry) {
  if (!a.relisting) {
    if (a.next_name >= a.listing.names.size()) return nullptr;
    a.regular = a.listing.regular;
    return a.listing.names[a.next_name++].data();
  }
  for (;;) {
    const char* name = a.search_started ? find_next() : find_first(a.search.search, 0);
    a.search_started = true;
    if (!name) {
      if (search_failed()) warn_area_unreadable(ctx);
      return nullptr;
    }
    if (!is_message(a.search, name) || std::strlen(name) >= sizeof(message_name)) continue;
    copy_text(entry.data(), entry.size(), name);
    a.regular = found_listed_regular();
    return entry.data();
  }
}

bool next_message(run_context& ctx, void* base, base_message& m) {
  msg_area& a = area_of(base);
  if (a.single) {
    if (a.single_taken) return false;
    a.single_taken = true;
    return true;
  }
  const char* name = nullptr;
  message_name entry;
  if (!a.relisting) {
    // Most names of a big area lie below the mark: passed in one loop.
    const std::vector<message_name>& names = a.listing.names;
    while (a.next_name < names.size() && message_number(names[a.next_name].data()) <= a.high_water)
      ++a.next_name;
  }
  for (name = next_name(ctx, a, entry); name; name = next_name(ctx, a, entry)) {
    if (message_number(name) <= a.high_water) continue;
    // Fits: the directory is at most max_area_dir characters and a name at most 12.
    m.label.assign(ctx.area.dir).append(name);
    m.file = m.label;
    return true;
  }
  return false;
}

open_end open_message(run_context&, void* base, base_message& m) {
  msg_area& a = area_of(base);
  const char* path = m.label.c_str();
  if (!open_msg_file(a.message, path, a.regular)) {
    // One that is gone goes nowhere.
    if (path_failure.error == ENOENT && path_failure.reason.empty()) return open_end::gone;
    // One that may not be written may still need no change: read it to see.
    const path_failure_record update_failure = path_failure;
    const bool read_only = lacks_write_access(update_failure.error) &&
                           open_msg_file(a.message, path, a.regular, false);
    path_failure = update_failure;
    if (!read_only) return open_end::failed;
    m.writable = false;
  }
  const message_header& h = a.message.header;
  m.has_sender = true;
  m.net = h.origNet;
  m.node = h.origNode;
  m.to_name = text_of(h.toUserName);
  return open_end::opened;
}

read_end read_text(run_context&, void* base, base_message& m) {
  msg_area& a = area_of(base);
  read_msg_text(a.message, m.label);
  m.text = text_of(a.message);
  m.text_base = message_header_size;
  m.cut = a.message.cut;
  return read_end::read;
}

dry_write_end dry_write(run_context&, void* base, base_message&) {
  return whole_file_locked_by_other(*area_of(base).message.file) ? dry_write_end::held
                                                                 : dry_write_end::would_write;
}

write_end write_tail(run_context& ctx, void* base, base_message& m, const tail_write& w) {
  msg_area& a = area_of(base);
  int error = 0;
  switch (write_msg_tail(a.message, m.label.c_str(), w.keep, w.tail,
                         w.rename ? ctx.settings.sysop_name : nullptr, error)) {
    case msg_write_end::written:
      return write_end::written;
    case msg_write_end::in_use:
      return write_end::in_use;
    case msg_write_end::left_unchanged:
      m.undone = undone_kind_of(error);
      return write_end::left_unchanged;
    case msg_write_end::damaged:
      break;
  }
  return write_end::damaged;
}

void release_message(run_context&, void* base, base_message&) {
  msg_area& a = area_of(base);
  close_msg_file(a.message);
  // A huge message does not keep its memory for the next one.
  if (a.message.buffer.size() > kept_room) std::string().swap(a.message.buffer);
}

}  // namespace

bool msg_area_dir(std::string_view path, std::string& dir) {
  dir.assign(path);
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
  return dir.size() <= max_area_dir;
}

const base_kind msg_base{
    msg_tail_format, true,       open_area,       next_message, open_message, read_text,
    dry_write,       write_tail, release_message, reload_area,  close_area,
};

bool rewrite_msg_file(run_context& ctx, const char* path, bool listed_regular) {
  msg_area a;
  a.single = true;
  a.regular = listed_regular;
  base_message m;
  m.label = path;
  m.file = m.label;
  return rewrite_base_message(ctx, msg_base, &a, m);
}
