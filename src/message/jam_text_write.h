#pragma once
// The write of one JAM message's new text: appended to .JDT, then the header
// pointed at it (or, with a new recipient, moved to the end of .JHR).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "message/jam_base.h"
#include "message/jam_open_base.h"

struct jam_text_write {
  std::string_view before;  // the old text before the tail, kept
  std::string_view tail;    // the new tail
  bool rename = false;      // `recipient` becomes the recipient: the header moves
  std::string_view recipient;
};

enum class jam_write_end {
  written,
  left_unchanged,  // undone (path_failure says why)
  damaged,         // could not be undone (path_failure says why)
  not_counted,     // ModCounter could not be raised (warned once): nothing written
  stale,           // another program changed the base since it was read: read it again
  lock_refused,    // another program kept the lock (warned): the base stays as it is
};

// Takes the lock and counts the change, unless done already: `written` when
// the base may be changed, else what stands in the way (nothing written).
jam_write_end ready_for_change(jam_open_base& base);

// Appends the new texts of several messages, one after the other in
// `texts`, to the end of .JDT in one write; `at` gets where they begin.
// written: they stand, and the end moved past them; left_unchanged: none
// stands, .JDT is as it was (path_failure says why); damaged: part of them
// stands and could not be cut away (the end moved past it).
jam_write_end append_texts(jam_open_base& base, std::string_view texts, std::int64_t& at);

// Points the header at `place` at the text of `length` bytes at `offset`
// in one write: written, left_unchanged (the header as it was) or damaged
// (path_failure says why).
jam_write_end switch_header(jam_open_base& base, const jam_header_place& place,
                            std::uint32_t offset, std::uint32_t length);

// Writes the new text of the message at index `record`, whose header is at
// `place`. Locks the base and raises its ModCounter before the first change.
// The old text stays where it is until the header points elsewhere: a run
// killed at any moment leaves the message old or wholly new (or, in a header
// move, marked deleted, both headers and texts whole).
jam_write_end write_new_text(jam_open_base& base, std::size_t record, const jam_header_place& place,
                             const jam_text_write& text);
