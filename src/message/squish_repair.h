#pragma once
// Finishing a rewrite that a kill left half done. A rewrite writes the new
// frame, then the links to it, then the index record; killed between the
// links and the index, it leaves one message that reads old or new by the
// way it is read, and a base the integrity check flags. Only that state is
// recognised, so that no other damage is ever taken for it and "repaired".

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "message/squish_base.h"

// A rewrite that a run left half done: message `n` (from 0) is linked to a
// whole copy of itself at `new_at` on one or both sides, while its index
// record still names the old frame.
struct squish_half_done {
  std::size_t n = 0;
  std::uint32_t old_at = 0, new_at = 0;
};

// True when the only thing wrong with the base is such a half-done rewrite;
// `writes` are then the single writes that finish it, in the safe order
// (the links not yet moved, the index record, the old frame freed and, when
// the free chain is empty, made the free chain), each with the bytes it
// replaces. After a kill between any two, every message reads whole, and
// the next call finishes the job (or finds the base sound).
//
// Strict, as anything else is damage no program should build on: both ways
// along the chain, num_msg frames each and ending in 0 links, agree with
// the index at every position but one; there the copy is a sound message
// frame with the old frame's links, XMSG and control info, sharing no byte
// with any other frame, and the old frame is still a sound message frame.
// The header, the index's UMSGIDs and the free chain pass the integrity
// check, and so must the base the writes leave. False otherwise, `writes`
// empty; a sound base has nothing to finish.
bool squish_finish_writes(const squish_source& sqd, std::string_view sqi, squish_half_done& found,
                          std::vector<squish_write>& writes);
bool squish_finish_writes(std::string_view sqd, std::string_view sqi, squish_half_done& found,
                          std::vector<squish_write>& writes);
