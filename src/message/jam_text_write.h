#pragma once
// The write of one JAM message's new text: appended to .JDT, then the header
// pointed at it (or, with a new recipient, moved to the end of .JHR).

#include <cstddef>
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

// Writes the new text of the message at index `record`, whose header is at
// `place`. Locks the base and raises its ModCounter before the first change.
// The old text stays where it is until the header points elsewhere: a run
// killed at any moment leaves the message old or wholly new (or, in a header
// move, marked deleted, both headers and texts whole).
jam_write_end write_new_text(jam_open_base& base, std::size_t record, const jam_header_place& place,
                             const jam_text_write& text);
