#pragma once
// One message base behind one interface: a *.MSG directory or a JAM base.
// The scan (base_scan) asks a base for its new messages one at a time, and
// for each that it is to rewrite, to write the new tail; everything else
// (the own-address test, the tail rules, the dry run, counting, logging and
// warnings) is the scan's. A new kind of base is a new base_kind and one
// line where the driver chooses it.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "message/run_context.h"
#include "message/tail_rules.h"

// One new message, as the base hands it over.
struct base_message {
  // Names it in progress, warnings, the dry run and the log: set by the
  // base, or "<numbered_in>#<number>", made the first time label_of() asks.
  std::string label;
  std::string_view numbered_in;
  std::uint32_t number = 0;
  std::string_view file;  // the file that holds its text, for a hint line
  std::size_t place = 0;  // the base's own index of it
  // Filled by `open_message`:
  bool has_sender = false;  // the origin net/node below are known
  std::uint16_t net = 0, node = 0;
  std::string_view to_name;  // the recipient
  // Filled by `read_text`: the text, its first byte's offset in the base's
  // file (the offsets of the tail rules count from there), and `cut` when
  // reading failed before its end.
  std::string_view text;
  std::int32_t text_base = 0;
  bool cut = false;
  bool writable = true;  // false: opened for reading only (the hint says why not for update)
  // Set by `write` for left_unchanged: what is to be done about it.
  undone_kind undone = undone_kind::retry_later;
};

// The message's label; a numbered one is made once it is needed (most
// messages of a quiet run are never named).
inline const std::string& label_of(base_message& m) {
  if (m.label.empty() && !m.numbered_in.empty()) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, m.number).ptr;
    m.label.assign(m.numbered_in).append(1, '#').append(digits, end);
  }
  return m.label;
}

// What the scan asks a base to write: the text before `keep` stays, the new
// tail follows; `rename` puts the sysop's name in as recipient.
struct tail_write {
  std::size_t keep = 0;
  std::string_view tail;
  bool rename = false;
};

enum class open_end {
  opened,
  gone,     // there no more: nothing to do
  skipped,  // warned about and counted by the base (or left for the scan to warn: see failure)
  failed,   // could not be opened: path_failure says why; the scan warns
};

enum class read_end {
  read,
  skipped,  // warned about and counted by the base (a damaged message)
  failed,   // could not be read: path_failure says why (error 0: cut by another program)
};

enum class write_end {
  written,
  left_unchanged,  // undone: path_failure says why
  damaged,         // could not be undone: path_failure says why
  in_use,          // another program holds the message
  not_written,     // the base warned and counted it (its count could not be raised)
  refused,         // the base warned and counted it, and is left alone (its lock)
  again,           // the base changed under the scan: read it again
  deferred,        // kept for one write with others: the base reports it (report_write)
};

// A dry run's answer from the base before it shows a message as rewritten.
enum class dry_write_end {
  would_write,
  held,     // another program holds the message
  refused,  // the base would be left alone: warned and counted as a run does; its scan ends
};

struct base_kind {
  tail_format format;
  // The origin line is built before the first new message is opened (its
  // origin file comes from the listing), not once one is to be rewritten.
  bool origin_first;
  // Opens the area in ctx.area for a scan and tells how many messages it
  // holds; false when there is nothing to scan (when it cannot be read,
  // warned about and counted).
  bool (*open)(run_context& ctx, void*& base, std::int32_t& messages);
  // The next new message, in the base's order; false at the end (or where a
  // failure, warned about and counted, ends the scan of the base).
  bool (*next)(run_context& ctx, void* base, base_message& m);
  open_end (*open_message)(run_context& ctx, void* base, base_message& m);
  read_end (*read_text)(run_context& ctx, void* base, base_message& m);
  // A dry run's question: would the write be made? Null: always.
  dry_write_end (*dry_write)(run_context& ctx, void* base, base_message& m);
  write_end (*write)(run_context& ctx, void* base, base_message& m, const tail_write& w);
  // Done with the message (an open file is closed).
  void (*release)(run_context& ctx, void* base, base_message& m);
  // After `again`: reads the base afresh; false when that failed (warned).
  bool (*reload)(run_context& ctx, void* base);
  // Done with the base.
  void (*close)(run_context& ctx, void* base);
  // Null for a base whose `write` never answers `deferred`. Writes what it
  // deferred and reports each such message: called after the base's last
  // message; the base may call it sooner (its room full, a warning due).
  void (*flush)(run_context& ctx, void* base) = nullptr;
};

// The account of one message's write: counted, named in the run log, or
// warned about. A base's `flush` calls it for each message it deferred, in
// the order they were handed over; `end` is none of refused, again, deferred.
void report_write(run_context& ctx, base_message& m, write_end end);
