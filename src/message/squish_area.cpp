#include "message/squish_area.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "message/squish_base.h"
#include "message/squish_open_base.h"
#include "message/squish_repair.h"
#include "platform/diagnostic.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/plain_file.h"

namespace {

constexpr tail_format squish_tail_format{"\r", false};

struct squish_area {
  squish_open_base base;
  std::string path;  // the base's path, as the areas file names it
  std::size_t next_record = 0;
  // The message in hand: its index record, frame and XMSG as read.
  squish_index_record record;
  squish_frame_header frame;
  std::string xmsg;
  squish_xmsg fields;
  bool text_nul = false;
  // The old text (the run's text buffer while the base is open) and the
  // new one, with the writes that put it in.
  std::string old_text;
  std::string new_text;
  std::vector<squish_write> writes;
  ~squish_area() { close_squish_base(base); }
};

squish_area& area_of(void* base) {
  return *static_cast<squish_area*>(base);
}

unsigned long number_of(std::size_t n) {
  return static_cast<unsigned long>(n + 1);
}

void warn_in_use(run_context& ctx, const squish_area& a, std::size_t n) {
  warning("Squish message %s#%lu is being written by another program; left unchanged.",
          a.path.c_str(), number_of(n));
  count_left_unchanged(ctx.tally, undone_kind::retry_later);
}

void warn_damaged(run_context& ctx, const squish_area& a, std::size_t n, squish_fault fault) {
  warning("Squish message %s#%lu is damaged (%s); left unchanged.", a.path.c_str(), number_of(n),
          squish_fault_text(fault));
  count_left_unchanged(ctx.tally, undone_kind::needs_sysop);
}

void warn_unreadable_base(run_context& ctx, squish_area& a) {
  record_file_failure(a.base.sqd_path, a.base.read_error, "could not be read");
  warning_with_hint("cannot read Squish base %s; left unchanged from there.", a.path.c_str());
  count_left_unchanged(ctx.tally, undone_kind_of(a.base.read_error));
}

bool open_area(run_context& ctx, void*& base, std::int32_t& messages) {
  auto* a = new squish_area;
  a->path = ctx.area.path;
  a->base.label = a->path.c_str();
  if (!open_squish_base(a->base, a->path.c_str())) {
    delete a;
    count_area_not_read(ctx.tally, undone_kind_of(path_failure.error));
    return false;
  }
  if (!load_squish_base(a->base)) {
    count_area_not_read(ctx.tally, a->base.load_failure);
    delete a;
    return false;
  }
  a->old_text.swap(ctx.buffers.text);
  messages = static_cast<std::int32_t>(a->base.header.num_msg);
  base = a;
  return true;
}

bool next_message(run_context& ctx, void* base_state, base_message& m) {
  squish_area& a = area_of(base_state);
  squish_open_base& base = a.base;
  const squish_source source = source_of(base);
  for (; a.next_record < base.header.num_msg; ++a.next_record) {
    const std::size_t n = a.next_record;
    squish_index_at(base.sqi_bytes, n, a.record);
    if (a.record.offset == 0) {
      warn_in_use(ctx, a, n);
      continue;
    }
    squish_fault fault = squish_message_frame(source, base.header, a.record.offset, a.frame);
    std::string_view xmsg;
    if (fault == squish_fault::none &&
        !sqd_bytes_at(base, std::uint64_t{a.record.offset} + base.header.sz_sqhdr, squish_xmsg_size,
                      xmsg)) {
      fault = squish_fault::read_failed;
    }
    if (fault == squish_fault::read_failed) {
      warn_unreadable_base(ctx, a);
      return false;
    }
    if (fault == squish_fault::being_written) {
      warn_in_use(ctx, a, n);
      continue;
    }
    if (fault != squish_fault::none) {
      warn_damaged(ctx, a, n, fault);
      continue;
    }
    // Kept only for a new message: its "to" must outlive the windows.
    decode_squish_xmsg(xmsg, a.fields);
    if (!squish_is_new(a.fields.attr)) continue;
    a.xmsg.assign(xmsg);
    decode_squish_xmsg(a.xmsg, a.fields);
    m.place = a.next_record++;
    m.numbered_in = a.path;
    m.number = static_cast<std::uint32_t>(number_of(n));
    m.file = base.sqd_path;
    return true;
  }
  return false;
}

open_end open_message(run_context&, void* base, base_message& m) {
  const squish_area& a = area_of(base);
  m.has_sender = true;
  m.net = a.fields.orig_net;
  m.node = a.fields.orig_node;
  m.to_name = a.fields.to;
  return open_end::opened;
}

read_end read_text(run_context&, void* base, base_message& m) {
  squish_area& a = area_of(base);
  const std::uint32_t skip = static_cast<std::uint32_t>(squish_xmsg_size) + a.frame.clen;
  const std::size_t length = a.frame.msg_length - skip;
  std::string_view text;
  const std::uint64_t at = std::uint64_t{a.record.offset} + a.base.header.sz_sqhdr + skip;
  errno = 0;
  try {
    // Shorter than its frame: another program cut the file meanwhile.
    const bool read = sqd_bytes_at(a.base, at, length, text);
    if (read && text.size() == length) {
      const std::size_t nul = text.find('\0');
      a.text_nul = nul != std::string_view::npos;
      a.old_text.assign(text.substr(0, nul));
      m.text = a.old_text;
      m.text_base = 0;
      return read_end::read;
    }
    errno = read ? 0 : a.base.read_error;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
  }
  record_file_failure(a.base.sqd_path, errno, "could not be read to its end");
  return read_end::failed;
}

// Writes one step of a rewrite and keeps what the run holds of the base as
// the files now are.
bool put_write(squish_open_base& base, const squish_write& w, std::string_view bytes,
               bool& partly) {
  host_file f = w.index ? base.sqi : base.sqd;
  partly = false;
  if (!write_at(f, bytes.data(), bytes.size(), w.offset, partly)) {
    record_file_failure(w.index ? base.sqi_path : base.sqd_path, errno);
    return false;
  }
  if (w.index) {
    base.sqi_bytes.replace(w.offset, bytes.size(), bytes);
  } else {
    note_sqd_write(base, w.offset, bytes);
  }
  return true;
}

// Makes the writes in order; on a failure undoes those that may have
// changed a byte, in reverse, each undo a state the writes pass through
// (but for a new frame appended first, which lies past the base once the
// header is as it was). Returns the number of writes that may still stand.
std::size_t put_writes(squish_open_base& base, const std::vector<squish_write>& writes,
                       bool appends = true) {
  const std::int64_t size_before = base.sqd_size;
  std::size_t done = 0;
  bool partly = false;
  for (; done < writes.size(); ++done) {
    if (!put_write(base, writes[done], writes[done].bytes, partly)) break;
  }
  if (done == writes.size()) return done;
  const path_failure_record why = path_failure;
  if (partly) ++done;
  bool ignored = false;
  const std::size_t kept = appends ? 1 : 0;
  while (done > kept && put_write(base, writes[done - 1], writes[done - 1].old_bytes, ignored)) {
    --done;
  }
  if (done == kept) done = 0;
  // A new frame written in part grew the file, though its write failed.
  const bool grew = appends && writes[0].offset + writes[0].bytes.size() >
                                   static_cast<std::uint64_t>(size_before);
  if (done == 0 && grew && cut_file(base.sqd, size_before)) {
    base.sqd_size = size_before;
  }
  path_failure = why;
  return done;
}

// Finishes a rewrite that a killed run left between its links and its
// index record, so that the job is done and the base passes the check.
// False when there was none; true with `failed` when its writes failed
// (warned, counted: the next run tries again).
bool finish_half_done(run_context& ctx, squish_area& a, bool& failed) {
  squish_open_base& base = a.base;
  squish_half_done found;
  failed = false;
  if (!squish_finish_writes(source_of(base), base.sqi_bytes, found, a.writes)) return false;
  if (put_writes(base, a.writes, false) != a.writes.size()) {
    warning_with_hint("could not finish the rewrite of %s#%lu that an earlier run left half done.",
                      a.path.c_str(), number_of(found.n));
    count_left_unchanged(ctx.tally, undone_kind_of(path_failure.error));
    failed = true;
    return true;
  }
  base.finished = true;
  if (!ctx.settings.quiet) {
    std::printf("\nFinished the rewrite of %s#%lu that an earlier run left half done.\n",
                a.path.c_str(), number_of(found.n));
  }
  return true;
}

// The links checked against the index, once per base under its lock (a dry
// run takes none): a base that fails is never built upon. A rewrite a
// killed run left half done is finished first (a dry run only sees that a
// run would). False (warned, counted) when the base failed.
bool check_before_writing(run_context& ctx, squish_area& a, bool dry = false) {
  squish_open_base& base = a.base;
  if (base.checked) return !base.refused;
  base.checked = true;
  base.refused = true;
  std::uint32_t where = 0;
  squish_fault fault = check_squish_base(source_of(base), base.sqi_bytes, where);
  bool failed = false;
  if (fault != squish_fault::none && fault != squish_fault::read_failed &&
      fault != squish_fault::being_written) {
    squish_half_done found;
    if (dry && squish_finish_writes(source_of(base), base.sqi_bytes, found, a.writes)) {
      fault = squish_fault::none;
    } else if (!dry && finish_half_done(ctx, a, failed)) {
      if (failed) return false;
      fault = check_squish_base(source_of(base), base.sqi_bytes, where);
    }
  }
  if (fault == squish_fault::none && base.header.sz_sqhdr == squish_frame_header_size) {
    base.refused = false;
    return true;
  }
  if (fault == squish_fault::read_failed) {
    warn_unreadable_base(ctx, a);
  } else if (fault == squish_fault::being_written) {
    warning("Squish base %s is being written by another program; left unchanged.", a.path.c_str());
    count_left_unchanged(ctx.tally, undone_kind::retry_later);
  } else if (fault == squish_fault::none) {
    warning("Squish base %s has frame headers of %u bytes, which only 28 may be; left unchanged.",
            a.path.c_str(), static_cast<unsigned>(base.header.sz_sqhdr));
    count_left_unchanged(ctx.tally, undone_kind::needs_sysop);
  } else {
    // A fault of the header itself has no place to name.
    char place[24] = "";
    if (where != 0)
      std::snprintf(place, sizeof place, " at %lu", static_cast<unsigned long>(where));
    warning("Squish base %s is damaged (%s%s); left unchanged.", a.path.c_str(),
            squish_fault_text(fault), place);
    count_left_unchanged(ctx.tally, undone_kind::needs_sysop);
  }
  return false;
}

// A run would first check the base, so a dry run does.
dry_write_end dry_write(run_context& ctx, void* base, base_message&) {
  squish_area& a = area_of(base);
  if (first_byte_locked_by_other(a.base.sqd)) return dry_write_end::held;
  return check_before_writing(ctx, a, true) ? dry_write_end::would_write : dry_write_end::refused;
}

write_end write_tail(run_context& ctx, void* base_state, base_message& m, const tail_write& w) {
  squish_area& a = area_of(base_state);
  squish_open_base& base = a.base;
  if (!lock_squish_base(base)) {
    count_left_unchanged(ctx.tally, undone_kind::retry_later);
    return write_end::refused;
  }
  if (base.stale) return write_end::again;
  if (!check_before_writing(ctx, a)) return write_end::refused;
  squish_index_record now;
  if (!squish_index_at(base.sqi_bytes, m.place, now) || now.offset != a.record.offset ||
      now.umsgid != a.record.umsgid) {
    return write_end::again;
  }
  try {
    a.new_text.assign(m.text.substr(0, w.keep)).append(w.tail);
    if (a.text_nul) a.new_text.push_back('\0');
  } catch (const std::bad_alloc&) {
    record_file_failure(base.sqd_path, ENOMEM);
    m.undone = undone_kind::retry_later;
    return write_end::left_unchanged;
  }
  const std::string_view sysop(ctx.settings.sysop_name);
  if (!squish_rewrite_writes(source_of(base), base.sqi_bytes, m.place, a.new_text, a.writes,
                             w.rename ? &sysop : nullptr)) {
    if (base.read_error != 0) {
      record_file_failure(base.sqd_path, base.read_error, "could not be read");
      m.undone = undone_kind_of(base.read_error);
      return write_end::left_unchanged;
    }
    // The check passed: only the 4 GiB a frame offset can reach is left.
    warning("Squish base %s is full (4 GiB); %s left unchanged.", a.path.c_str(),
            label_of(m).c_str());
    count_left_unchanged(ctx.tally, undone_kind::needs_sysop);
    return write_end::not_written;
  }
  const std::size_t standing = put_writes(base, a.writes);
  if (standing == a.writes.size()) return write_end::written;
  m.undone = undone_kind_of(path_failure.error);
  if (standing == 0) return write_end::left_unchanged;
  // The writes that stand may leave links the check flags: a rewrite built
  // on them would lose a message, so the base is left as it is from here.
  base.refused = true;
  return write_end::damaged;
}

void release_message(run_context&, void* base, base_message&) {
  squish_area& a = area_of(base);
  if (a.old_text.capacity() > kept_room) std::string().swap(a.old_text);
  if (a.new_text.capacity() > kept_room) std::string().swap(a.new_text);
  shrink_squish_windows(a.base);
}

bool reload_area(run_context& ctx, void* base) {
  squish_area& a = area_of(base);
  // A finished rewrite moved a message: the scan starts again, but the
  // area has changed all the same (the report file must name it).
  if (a.base.finished) ctx.area.changed = true;
  a.base.stale = false;
  a.next_record = 0;
  return load_squish_base(a.base);
}

void close_area(run_context& ctx, void* base) {
  squish_area& a = area_of(base);
  a.old_text.swap(ctx.buffers.text);
  delete &a;
}

}  // namespace

bool names_squish_base(const char* path) {
  std::string host_dir;
  std::string_view leaf;
  if (!resolve_host_dir(path, host_dir, leaf) || leaf.empty()) return false;
  if (has_directory(host_dir, leaf)) return false;
  std::string name(leaf);
  name += ".SQD";
  std::string found;
  return find_entry(host_dir, name, named_entry, found);
}

const base_kind squish_base_kind{
    squish_tail_format, false,      open_area,       next_message, open_message, read_text,
    dry_write,          write_tail, release_message, reload_area,  close_area,
};
