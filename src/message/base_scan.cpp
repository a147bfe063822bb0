#include "message/base_scan.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/origin_line.h"
#include "message/run_warnings.h"
#include "platform/dir_search.h"
#include "platform/dos_path.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

namespace {

enum class message_end { done_already, handled, again, stop };

// Clears what the last message left in `m`, but for the label's memory.
void start_next_message(base_message& m) {
  m.has_sender = false;
  m.net = m.node = 0;
  m.to_name = {};
  m.text = {};
  m.text_base = 0;
  m.cut = false;
  m.writable = true;
  m.undone = undone_kind::retry_later;
  m.label.clear();
}

// The warning for a message whose text could not be read (path_failure
// says why; no system reason: it was cut while it was read, another
// program's doing).
void warn_unreadable(run_context& ctx, base_message& m) {
  const int error = path_failure.error;
  warn_not_rewritten(ctx, label_of(m), "left unchanged",
                     error == 0 ? undone_kind::retry_later : undone_kind_of(error));
}

// The old tail as a dry run shows it: up to and including a NUL that ends
// the text where the base's format has one.
std::string_view shown_old_tail(std::string_view old_tail, const tail_format& format) {
  if (!format.nul_ends) return old_tail;
  std::size_t nul = old_tail.find('\0');
  return nul == std::string_view::npos ? old_tail : old_tail.substr(0, nul + 1);
}

// Writes (or, in a dry run, shows) the composed tail of a message to be
// rewritten, and warns and counts as its outcome says.
message_end put_tail(run_context& ctx, const base_kind& kind, void* base, base_message& m,
                     const tail_write& w, std::string_view old_tail) {
  if (ctx.settings.dry_run) {
    switch (kind.dry_write ? kind.dry_write(ctx, base, m) : dry_write_end::would_write) {
      case dry_write_end::would_write:
        break;
      case dry_write_end::held:
        clear_path_failure();  // the reason is in the warning itself
        warn_not_rewritten(ctx, label_of(m), "in use by another program", undone_kind::retry_later);
        return message_end::handled;
      case dry_write_end::refused:
        return message_end::stop;
    }
    report_would_rewrite(ctx.dry_run, ctx.settings.quiet, label_of(m),
                         shown_old_tail(old_tail, kind.format), w.tail);
    return message_end::handled;
  }
  switch (write_end end = kind.write(ctx, base, m, w)) {
    case write_end::refused:
      return message_end::stop;
    case write_end::again:
      return message_end::again;
    case write_end::deferred:
      break;
    default:
      report_write(ctx, m, end);
  }
  return message_end::handled;
}

// Composes the new tail of a message the rules decided to rewrite and hands
// it on; a message that already holds what would be written is left alone.
message_end compose_and_put(run_context& ctx, const base_kind& kind, void* base, base_message& m,
                            const tail_decision& d, line_source& lines, std::string& tail) {
  const settings_record& s = ctx.settings;
  const std::string_view origin = area_origin_line(ctx.origin);
  tail_write w;
  w.rename = renames_sysop(s, d, m.to_name, text_of(s.sysop_name));
  if (!w.rename && tail_already_done(s, d, origin)) return message_end::done_already;
  tail.clear();
  if (!compose_tail(s, d, lines, origin, kind.format, tail)) {
    record_file_failure(m.file, ENOMEM);
    warn_not_rewritten(ctx, label_of(m), "left unchanged", undone_kind::retry_later);
    return message_end::handled;
  }
  if (lines.read_failed) {
    warn_unreadable(ctx, m);
    return message_end::handled;
  }
  if (leaves_origin_for_later(s, tail, origin)) return message_end::handled;
  w.keep = static_cast<std::size_t>(d.write_offset - m.text_base);
  w.tail = tail;
  const std::string_view old_tail = m.text.substr(w.keep);
  if (!w.rename && old_tail == w.tail) return message_end::done_already;
  if (!m.writable) {
    warn_not_rewritten(ctx, label_of(m), "left unchanged", undone_kind::needs_sysop);
    return message_end::handled;
  }
  return put_tail(ctx, kind, base, m, w, old_tail);
}

// The own address a message is from (its index, -1 for none) and its text.
int own_match(const own_address_record& own, const base_message& m, std::string_view& text) {
  const int match = m.has_sender ? find_own_address(own, m.net, m.node) : -1;
  if (match >= 0) text = text_of(own.table[match].text);
  return match;
}

// Reads an opened message and decides its tail by the rules.
message_end decide(run_context& ctx, const base_kind& kind, void* base, base_message& m,
                   std::string& tail) {
  std::string_view own_text;
  const int match = own_match(ctx.addresses, m, own_text);
  if (!sender_accepted(ctx.settings, match)) return message_end::handled;
  ++ctx.area.looked_at;
  if (!ctx.settings.quiet) std::printf("\rProcessing %s     ", label_of(m).c_str());
  // What path_failure holds now says why the message is not open for update.
  path_failure_record update_failure;
  if (!m.writable) update_failure = path_failure;
  read_end r = kind.read_text(ctx, base, m);
  if (r == read_end::skipped) return message_end::handled;
  if (r == read_end::failed) {
    warn_unreadable(ctx, m);
    return message_end::handled;
  }
  text_lines text{m.text, m.text_base, m.cut};
  line_source lines = text_line_source(text);
  tail_decision d = find_tail(ctx.settings, lines, match, own_text);
  if (d.verdict == tail_verdict::read_failed) {
    warn_unreadable(ctx, m);
    return message_end::handled;
  }
  if (d.verdict != tail_verdict::rewrite) {
    if (d.verdict == tail_verdict::tear_guarded) ++ctx.area.tear_guarded;
    return message_end::handled;
  }
  if (!kind.origin_first && !ensure_origin(ctx)) return message_end::handled;
  if (!m.writable) path_failure = std::move(update_failure);
  message_end end = compose_and_put(ctx, kind, base, m, d, lines, tail);
  if (tail.capacity() > kept_room) std::string().swap(tail);
  return end;
}

// One message the base handed over, from its opening to its release.
message_end rewrite_one(run_context& ctx, const base_kind& kind, void* base, base_message& m,
                        std::string& tail) {
  switch (kind.open_message(ctx, base, m)) {
    case open_end::opened:
      break;
    case open_end::gone:
    case open_end::skipped:
      return message_end::handled;
    case open_end::failed:
      // Unseen, it may be an own message going out with its old tail.
      warn_not_rewritten(ctx, label_of(m), "left unchanged", undone_kind_of(path_failure.error));
      return message_end::handled;
  }
  message_end end = decide(ctx, kind, base, m, tail);
  kind.release(ctx, base, m);
  return end;
}

// Hands every new message of the open base to rewrite_one; true when the
// base is to be read again.
bool scan_messages(run_context& ctx, const base_kind& kind, void* base) {
  base_message m;
  std::string& tail = ctx.buffers.tail;
  while (kind.next(ctx, base, m)) {
    if (kind.origin_first && !ensure_origin(ctx)) return false;
    ++ctx.tally.messages_above_mark;
    ctx.area.handed_over = true;
    message_end end = rewrite_one(ctx, kind, base, m, tail);
    if (end == message_end::again) return true;
    if (end != message_end::done_already) ctx.area.changed = true;
    if (end == message_end::stop || ctx.area.origin_unreadable) return false;
    start_next_message(m);
  }
  return false;
}

}  // namespace

void report_write(run_context& ctx, base_message& m, write_end end) {
  switch (end) {
    case write_end::written:
      ++ctx.tally.messages_rewritten;
      // Named only for the run log: a quiet run names no message.
      if (ctx.on_rewritten) ctx.on_rewritten(ctx.listener, label_of(m));
      break;
    case write_end::left_unchanged:
      warn_not_rewritten(ctx, label_of(m), "left unchanged", m.undone);
      break;
    case write_end::damaged:
      warn_not_rewritten(ctx, label_of(m), "it may be damaged", undone_kind::needs_sysop);
      break;
    case write_end::in_use:
      clear_path_failure();  // the reason is in the warning itself
      warn_not_rewritten(ctx, label_of(m), "in use by another program", undone_kind::retry_later);
      break;
    case write_end::not_written:
    case write_end::refused:
    case write_end::again:
    case write_end::deferred:
      break;
  }
}

bool rewrite_base_message(run_context& ctx, const base_kind& kind, void* base, base_message& m) {
  std::string tail;
  const bool changed = rewrite_one(ctx, kind, base, m, tail) != message_end::done_already;
  if (kind.flush) kind.flush(ctx, base);
  return changed;
}

void start_area(run_context& ctx, std::string_view path, std::string_view dir) {
  area_context& a = ctx.area;
  a = area_context{};
  a.path.assign(path);
  a.dir.assign(dir);
}

bool ensure_origin(run_context& ctx) {
  area_context& a = ctx.area;
  if (a.origin_built) return !a.origin_unreadable;
  a.origin_built = true;
  if (!ctx.settings.origin_enabled) return true;
  if (a.origin_listed) {
    a.origin_unreadable = !build_origin_line(ctx, a.origin_name, a.origin_plain);
    if (!a.origin_unreadable) ctx.origin.kept = false;
    return !a.origin_unreadable;
  }
  if (ctx.origin.kept && ctx.origin.built_for == a.dir) return true;
  path_text pattern;
  const char* found = nullptr;
  if (join_path(pattern, a.dir, "ORIGIN.*")) found = find_first(pattern, 0);
  if (!build_origin_line(ctx, found ? found : "")) {
    a.origin_unreadable = true;
    return false;
  }
  ctx.origin.kept = true;
  ctx.origin.built_for = a.dir;
  return true;
}

void scan_base(run_context& ctx, const base_kind& kind) {
  void* base = nullptr;
  std::int32_t messages = 0;
  if (!kind.open(ctx, base, messages)) return;
  ++ctx.tally.areas_processed;
  if (!ctx.settings.quiet) std::printf("Messages found:  %d\n", static_cast<int>(messages));
  // Read again, under the lock, when another program changed the base
  // between the first read and the lock; the second pass cannot be stale.
  const run_tally_record before = ctx.tally;
  if (scan_messages(ctx, kind, base)) {
    ctx.tally = before;
    ctx.area.changed = false;
    ctx.area.looked_at = ctx.area.tear_guarded = 0;
    if (kind.reload(ctx, base)) scan_messages(ctx, kind, base);
  }
  if (kind.flush) kind.flush(ctx, base);
  kind.close(ctx, base);
  if (ctx.area.handed_over && !ctx.settings.quiet) std::fputs("\n", stdout);
}
