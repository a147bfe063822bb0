#include "message/squish_repair.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::size_t nowhere = static_cast<std::size_t>(-1);

bool frame_header_at(const squish_source& sqd, std::uint32_t offset, squish_frame_header& frame) {
  std::string_view bytes;
  return sqd.read(sqd.self, offset, squish_frame_header_size, bytes) &&
         decode_squish_frame(bytes, 0, frame);
}

// The bytes a frame takes in the file, its header included.
struct frame_span {
  std::uint64_t at = 0, end = 0;
};

frame_span span_of(std::uint32_t at, const squish_frame_header& frame) {
  return {at, std::uint64_t{at} + squish_frame_header_size + frame.frame_length};
}

bool overlap(frame_span a, frame_span b) {
  return a.at < b.end && b.at < a.end;
}

// One way along the message chain, compared with the index as it goes: the
// one position where it names another frame than the index, and that frame.
struct chain_way {
  std::size_t differs = nowhere;
  std::uint32_t frame = 0;
};

// False when the way leads to anything but num_msg message frames ending in
// a 0 link, or differs from the index at more than one position.
bool walk(const squish_source& sqd, const squish_base_header& h, std::string_view sqi, bool forward,
          chain_way& way) {
  std::uint32_t at = forward ? h.begin_frame : h.last_frame;
  for (std::size_t step = 0; step < h.num_msg; ++step) {
    std::size_t n = forward ? step : h.num_msg - 1 - step;
    squish_frame_header frame;
    if (squish_message_frame(sqd, h, at, frame) != squish_fault::none) return false;
    squish_index_record record;
    squish_index_at(sqi, n, record);
    if (record.offset != at) {
      if (way.differs != nowhere) return false;
      way.differs = n;
      way.frame = at;
    }
    at = forward ? frame.next_frame : frame.prev_frame;
  }
  return at == 0;
}

// The free chain as the integrity check takes it (each frame inside the
// base, of type 1, linked both ways, ending at last_free_frame), none of it
// overlapping `copy`. A loop needs a frame met with two different prev
// links, so the prev check ends every walk.
bool free_chain_sound(const squish_source& sqd, const squish_base_header& h, frame_span copy) {
  std::uint32_t prev = 0;
  for (std::uint32_t at = h.free_frame; at != 0;) {
    squish_frame_header frame;
    if (at < squish_first_frame_at || !frame_header_at(sqd, at, frame)) return false;
    frame_span span = span_of(at, frame);
    if (span.end > h.end_frame || span.end > sqd.size || frame.id != squish_frame_id ||
        frame.frame_type != squish_frame_free || frame.prev_frame != prev || overlap(span, copy)) {
      return false;
    }
    prev = at;
    at = frame.next_frame;
  }
  return h.last_free_frame == prev;
}

// The index as the integrity check takes it, beside the chains: ascending
// UMSGIDs. And no frame it names for another message may share a byte with
// the copy, which is to become that message's frame.
bool index_sound(const squish_source& sqd, std::string_view sqi, const squish_base_header& h,
                 std::size_t n, frame_span copy) {
  std::uint32_t last_umsgid = 0;
  for (std::size_t i = 0; i < h.num_msg; ++i) {
    squish_index_record record;
    squish_index_at(sqi, i, record);
    if (i > 0 && record.umsgid <= last_umsgid) return false;
    last_umsgid = record.umsgid;
    if (i == n) continue;
    squish_frame_header frame;
    if (!frame_header_at(sqd, record.offset, frame) || overlap(span_of(record.offset, frame), copy))
      return false;
  }
  return true;
}

// The 238 XMSG bytes and the control info of the message frame at `at`.
bool head_of(const squish_source& sqd, std::uint32_t at, const squish_frame_header& frame,
             std::string& head) {
  std::string_view bytes;
  const std::size_t size = squish_xmsg_size + frame.clen;
  if (!sqd.read(sqd.self, std::uint64_t{at} + squish_frame_header_size, size, bytes) ||
      bytes.size() != size) {
    return false;
  }
  head.assign(bytes);
  return true;
}

// The .SQD as it reads once `writes` are made, for checking the base they
// leave before any of them is.
struct written_source {
  const squish_source* under = nullptr;
  const std::vector<squish_write>* writes = nullptr;
  std::string bytes;
};

bool read_written(void* self, std::uint64_t offset, std::size_t n, std::string_view& out) {
  auto& s = *static_cast<written_source*>(self);
  std::string_view under;
  if (!s.under->read(s.under->self, offset, n, under)) return false;
  s.bytes.assign(under);
  const std::uint64_t end = offset + s.bytes.size();
  for (const squish_write& w : *s.writes) {
    const std::uint64_t w_end = std::uint64_t{w.offset} + w.bytes.size();
    if (w.index || w_end <= offset || w.offset >= end) continue;
    const std::uint64_t from = std::max<std::uint64_t>(w.offset, offset);
    const std::uint64_t to = std::min(w_end, end);
    s.bytes.replace(from - offset, to - from, w.bytes, from - w.offset, to - from);
  }
  out = s.bytes;
  return true;
}

// Whether the base after `writes` passes the integrity check. The walks
// leave out frames that overlap each other away from the message, where a
// link write could land in another frame's header.
bool sound_after(const squish_source& sqd, std::string_view sqi, const squish_base_header& h,
                 const std::vector<squish_write>& writes) {
  written_source written{&sqd, &writes, {}};
  squish_source after{sqd.size, read_written, &written};
  std::string index(sqi.substr(0, std::size_t{h.num_msg} * squish_index_record_size));
  for (const squish_write& w : writes) {
    if (w.index) index.replace(w.offset, w.bytes.size(), w.bytes);
  }
  std::uint32_t where = 0;
  return check_squish_base(after, index, where) == squish_fault::none;
}

bool find_half_done(const squish_source& sqd, std::string_view sqi, squish_half_done& found,
                    std::vector<squish_write>& writes) {
  std::string_view bytes;
  squish_base_header h;
  if (!sqd.read(sqd.self, 0, squish_base_header_size, bytes) || !decode_squish_header(bytes, h) ||
      check_squish_header(h) != squish_fault::none) {
    return false;
  }
  // A base with frame headers of another size holds no rewrite of vornikal's.
  if (h.sz_sqhdr != squish_frame_header_size || h.end_frame > sqd.size || h.num_msg == 0 ||
      sqi.size() / squish_index_record_size < h.num_msg) {
    return false;
  }

  chain_way forward, backward;
  if (!walk(sqd, h, sqi, true, forward) || !walk(sqd, h, sqi, false, backward)) return false;
  if (forward.differs == nowhere && backward.differs == nowhere) return false;
  const std::size_t n = forward.differs != nowhere ? forward.differs : backward.differs;
  const std::uint32_t new_at = forward.differs != nowhere ? forward.frame : backward.frame;
  // Both ways leaving the index must name the same copy at the same place.
  if (forward.differs != nowhere && backward.differs != nowhere &&
      (forward.differs != backward.differs || forward.frame != backward.frame)) {
    return false;
  }

  squish_index_record record;
  squish_index_at(sqi, n, record);
  const std::uint32_t old_at = record.offset;
  squish_frame_header old, copy;
  std::string old_head, copy_head;
  if (squish_message_frame(sqd, h, old_at, old) != squish_fault::none ||
      squish_message_frame(sqd, h, new_at, copy) != squish_fault::none ||
      copy.next_frame != old.next_frame || copy.prev_frame != old.prev_frame ||
      !head_of(sqd, old_at, old, old_head) || !head_of(sqd, new_at, copy, copy_head) ||
      copy_head != old_head) {
    return false;
  }
  // The old frame is to be freed and given to later messages: it must not
  // hold the copy, nor may any other frame.
  const frame_span copy_span = span_of(new_at, copy);
  if (overlap(copy_span, span_of(old_at, old)) || !index_sound(sqd, sqi, h, n, copy_span) ||
      !free_chain_sound(sqd, h, copy_span)) {
    return false;
  }

  squish_move move;
  move.n = n;
  move.old_at = old_at;
  move.new_at = new_at;
  move.old = old;
  move.end_taken = true;
  move.forward_moved = forward.differs == n;
  move.backward_moved = backward.differs == n;
  squish_move_writes(move, h, sqi, writes);
  if (!sound_after(sqd, sqi, h, writes)) return false;
  found = {n, old_at, new_at};
  return true;
}

}  // namespace

bool squish_finish_writes(const squish_source& sqd, std::string_view sqi, squish_half_done& found,
                          std::vector<squish_write>& writes) {
  writes.clear();
  found = {};
  if (find_half_done(sqd, sqi, found, writes)) return true;
  writes.clear();
  return false;
}

bool squish_finish_writes(std::string_view sqd, std::string_view sqi, squish_half_done& found,
                          std::vector<squish_write>& writes) {
  return squish_finish_writes(squish_memory_source(sqd), sqi, found, writes);
}
