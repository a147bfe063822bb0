/*
 * Decodes and encodes the fixed-layout records of a Squish base, checks a whole base, and plans
 * the writes that move one message to a new frame. Nothing here writes a file: a rewrite comes
 * back as a list of squish_write, each with the bytes it puts down and those it replaces. The .SQD
 * is read through a squish_source, so the same checks serve a base in memory and one read in
 * pieces, while the .SQI is passed whole as a view. A rewrite first proves the message and its
 * neighbours sound (place_of), then builds the frame (new_frame_of), then lists the link, index
 * and free-chain writes (add_move_writes). The order of that list is its contract, and the caller
 * must make the writes in that order.
 */
#include "message/squish_base.h"

#include <cstring>

#include "platform/little_endian.h"

namespace {

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Without a NUL the whole view comes back, so a field filled to its last byte keeps every byte.
std::string_view up_to_nul(std::string_view s) {
  std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// Overwrites four bytes in place; they must already be there, or the replace would lengthen the
// string and shift nothing into its proper position.
void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  unsigned char raw[4];
  write_le32(raw, value);
  bytes.replace(at, 4, reinterpret_cast<const char*>(raw), 4);
}

// Replaces the whole contents, unlike put_le32, so the string ends up exactly four bytes long.
void set_le32(std::string& bytes, std::uint32_t value) {
  unsigned char raw[4];
  write_le32(raw, value);
  bytes.assign(reinterpret_cast<const char*>(raw), sizeof raw);
}

void set_header(std::string& bytes, const squish_base_header& header) {
  unsigned char raw[squish_base_header_size];
  encode_squish_header(header, raw);
  bytes.assign(reinterpret_cast<const char*>(raw), sizeof raw);
}

// Appends rather than assigns, so that new_frame_of can go on with the body after it. A caller
// that wants the header alone must start from an empty string, as write_list::add leaves it.
void append_frame(std::string& bytes, const squish_frame_header& frame) {
  unsigned char raw[squish_frame_header_size];
  encode_squish_frame(frame, raw);
  bytes.append(reinterpret_cast<const char*>(raw), sizeof raw);
}

// The writes of a rewrite, in slots kept from one rewrite to the next so
// that their bytes' room is kept too.
struct write_list {
  std::vector<squish_write>& writes;
  // Slots below this count belong to the current rewrite; those above it are leftovers of an
  // earlier one, which the caller cuts off with a resize at the end.
  std::size_t used = 0;
  // The reference lasts only until the next add, which may grow the vector and move its elements.
  // Each write is therefore filled completely before the next one is added.
  squish_write& add(bool index, std::uint32_t offset) {
    if (used == writes.size()) writes.emplace_back();
    squish_write& w = writes[used++];
    w.index = index;
    w.offset = offset;
    // clear() drops the bytes of an earlier rewrite and leaves the strings empty, which
    // append_frame relies on.
    w.bytes.clear();
    w.old_bytes.clear();
    return w;
  }
};

// A read at or past the end gives an empty view instead of letting substr throw, and one that runs
// over the end gives fewer bytes. Both count as success, so callers must look at the length to
// notice a short read.
bool read_memory(void* self, std::uint64_t offset, std::size_t n, std::string_view& bytes) {
  const std::string_view& sqd = *static_cast<const std::string_view*>(self);
  bytes = offset >= sqd.size() ? std::string_view() : sqd.substr(offset, n);
  return true;
}

// The frame header at `offset`; false with `fault` when the source could not
// read it or it is not wholly in the file.
bool frame_header_at(const squish_source& sqd, std::uint32_t offset, squish_frame_header& frame,
                     squish_fault& fault) {
  std::string_view bytes;
  if (!sqd.read(sqd.self, offset, squish_frame_header_size, bytes)) {
    fault = squish_fault::read_failed;
    return false;
  }
  // Set before decoding, as the only way to fail from here on is a view shorter than 28 bytes.
  // When the function returns true the value left in `fault` means nothing.
  fault = squish_fault::link_past_end;
  return decode_squish_frame(bytes, 0, frame);
}

// Whether the frame at `offset` with `frame_length` lies wholly inside the
// used part of the base and inside the file.
bool frame_inside(const squish_source& sqd, const squish_base_header& header, std::uint32_t offset,
                  std::uint32_t frame_length) {
  // Summed in 64 bits, since a damaged frame_length near 4 GiB would wrap a 32-bit sum round to a
  // small, passing value. With offset 600, a header of 28 and a length of 272 the end is 900,
  // which must not exceed end_frame or the file's size.
  std::uint64_t end = std::uint64_t{offset} + header.sz_sqhdr + frame_length;
  return offset >= squish_first_frame_at && end <= header.end_frame && end <= sqd.size;
}

// A frame of either chain at `offset`: inside the base, with the id, of
// `type`; a frame of type 3 on the message chain is being written.
squish_fault chain_frame_at(const squish_source& sqd, const squish_base_header& header,
                            std::uint32_t offset, std::uint16_t type, squish_frame_header& frame) {
  // Preset for an offset inside the base header, where frame_header_at is not called at all;
  // otherwise that function sets the fault itself.
  squish_fault fault = squish_fault::link_past_end;
  if (offset < squish_first_frame_at || !frame_header_at(sqd, offset, frame, fault)) return fault;
  if (!frame_inside(sqd, header, offset, frame.frame_length)) return squish_fault::link_past_end;
  if (frame.id != squish_frame_id) return squish_fault::bad_frame_id;
  if (frame.frame_type == type) return squish_fault::none;
  // On the message chain a frame being updated is told apart from other wrong types, so that a
  // caller can treat it as busy rather than damaged. On the free chain every type but 1 is the
  // same fault.
  if (type == squish_frame_normal) {
    return frame.frame_type == squish_frame_update ? squish_fault::being_written
                                                   : squish_fault::not_a_message;
  }
  return squish_fault::not_free;
}

// Walks the free chain; each frame of type 1, linked both ways, ending at
// last_free_frame. A loop needs a frame met twice with two different prev
// links, so the prev check ends every walk.
squish_fault check_free_chain(const squish_source& sqd, const squish_base_header& header,
                              std::uint32_t& where) {
  // The first frame must have a prev link of 0. An empty chain skips the loop and leaves this 0,
  // so last_free_frame must then be 0 too.
  std::uint32_t prev = 0;
  for (std::uint32_t at = header.free_frame; at != 0;) {
    where = at;
    squish_frame_header frame;
    if (squish_fault fault = chain_frame_at(sqd, header, at, squish_frame_free, frame);
        fault != squish_fault::none) {
      return fault;
    }
    if (frame.prev_frame != prev) return squish_fault::prev_link_disagrees;
    prev = at;
    at = frame.next_frame;
  }
  where = header.last_free_frame;
  return header.last_free_frame == prev ? squish_fault::none : squish_fault::last_frame_not_end;
}

// The base header from the source; false when it could not be read whole.
bool header_from(const squish_source& sqd, squish_base_header& header, bool& read_failed) {
  std::string_view bytes;
  // A file that is merely short is read without failure and then refused by the decoder, so
  // read_failed separates an input error from a short header.
  read_failed = !sqd.read(sqd.self, 0, squish_base_header_size, bytes);
  return !read_failed && decode_squish_header(bytes, header);
}

// Where a message to be rewritten stands, with its neighbours checked, and
// its XMSG and control info as they are.
struct rewrite_place {
  squish_base_header header;
  squish_index_record record;
  squish_frame_header frame;
  std::string_view head;  // valid until the source's next read
};

// Fills `place` piece by piece and returns false at the first thing that is not as a sound base
// has it; after a false, its contents are not to be used. It checks only this message and its two
// neighbours, not the whole chain.
bool place_of(const squish_source& sqd, std::string_view sqi, std::size_t n, rewrite_place& place) {
  squish_base_header& h = place.header;
  bool read_failed = false;
  if (!header_from(sqd, h, read_failed) || check_squish_header(h) != squish_fault::none) {
    return false;
  }
  // check_squish_header lets larger frame headers pass, but a rewrite puts down headers of exactly
  // 28 bytes, and a frame so written would be misread in a base that uses another size.
  if (h.sz_sqhdr != squish_frame_header_size) return false;
  if (n >= h.num_msg || !squish_index_at(sqi, n, place.record)) return false;
  // Offset 0 marks a message another program is still writing, so there is no frame to move.
  if (place.record.offset == 0) return false;
  const std::uint32_t at = place.record.offset;
  const squish_frame_header& f = place.frame;
  if (squish_message_frame(sqd, h, at, place.frame) != squish_fault::none) return false;
  // The neighbours must link back to it, or the writes would cut others off.
  squish_frame_header neighbour;
  // A message without a previous frame must be the one begin_frame names, as the rewrite will then
  // change begin_frame instead of a next link.
  if (f.prev_frame == 0) {
    if (h.begin_frame != at) return false;
  } else if (chain_frame_at(sqd, h, f.prev_frame, squish_frame_normal, neighbour) !=
                 squish_fault::none ||
             neighbour.next_frame != at) {
    return false;
  }
  // The same towards the end: last_frame stands in for the missing neighbour's prev link.
  if (f.next_frame == 0) {
    if (h.last_frame != at) return false;
  } else if (chain_frame_at(sqd, h, f.next_frame, squish_frame_normal, neighbour) !=
                 squish_fault::none ||
             neighbour.prev_frame != at) {
    return false;
  }
  // Read last on purpose: the view lasts only until the source's next read, and the neighbour
  // checks above read too. The size cannot run away, since squish_message_frame has already held
  // 238 + clen within the message and the frame within the file.
  std::string_view head;
  const std::size_t head_size = squish_xmsg_size + f.clen;
  if (!sqd.read(sqd.self, std::uint64_t{at} + h.sz_sqhdr, head_size, head) ||
      head.size() != head_size) {
    return false;
  }
  place.head = head;
  return true;
}

// The new frame's bytes; with `new_to`, its XMSG's "to" is that name.
bool new_frame_of(const rewrite_place& place, std::string_view text, const std::string_view* new_to,
                  std::string& frame) {
  // Lengths are summed in 64 bits and compared with the largest 32-bit offset, so the narrowing
  // casts below lose nothing. With end_frame 1300, clen 0 and 62 bytes of text, length is 300 and
  // the end is 1300 + 28 + 300 = 1628.
  std::uint64_t length = std::uint64_t{place.head.size()} + text.size();
  std::uint64_t end = std::uint64_t{place.header.end_frame} + squish_frame_header_size + length;
  if (end > 0xFFFFFFFFu) return false;
  squish_frame_header f;
  // The new frame carries the old one's links from the start, so a walk that reaches it by either
  // neighbour goes on correctly before any other link is changed.
  f.next_frame = place.frame.next_frame;
  f.prev_frame = place.frame.prev_frame;
  f.frame_length = static_cast<std::uint32_t>(length);
  f.msg_length = static_cast<std::uint32_t>(length);
  f.clen = place.frame.clen;
  frame.clear();
  frame.reserve(squish_frame_header_size + length);
  append_frame(frame, f);
  frame.append(place.head);
  frame.append(text);
  if (new_to) {
    // The name keeps a NUL, so that the hash ends where the name does.
    std::string_view name = new_to->substr(0, squish_name_size - 1);
    // The whole field is zeroed before the name goes in, or the tail of a longer old name would
    // stay behind a shorter new one. The field starts 40 bytes into the XMSG, which itself follows
    // the 28-byte frame header.
    frame.replace(squish_frame_header_size + 40, squish_name_size, squish_name_size, '\0');
    frame.replace(squish_frame_header_size + 40, name.size(), name);
  }
  return true;
}

}  // namespace

bool decode_squish_header(std::string_view sqd, squish_base_header& h) {
  if (sqd.size() < squish_base_header_size) return false;
  const unsigned char* raw = bytes_of(sqd);
  h.len = read_le16(raw);
  h.rsvd1 = read_le16(raw + 2);
  h.num_msg = read_le32(raw + 4);
  h.high_msg = read_le32(raw + 8);
  h.skip_msg = read_le32(raw + 12);
  h.high_water = read_le32(raw + 16);
  h.uid = read_le32(raw + 20);
  // The name takes the 80 bytes from 24 to 104 and the reserved tail the 124 from 132 to 256. Both
  // are kept although nothing here uses them, so that a header written back does not lose them.
  std::memcpy(h.base.data(), raw + 24, h.base.size());
  h.begin_frame = read_le32(raw + 104);
  h.last_frame = read_le32(raw + 108);
  h.free_frame = read_le32(raw + 112);
  h.last_free_frame = read_le32(raw + 116);
  h.end_frame = read_le32(raw + 120);
  h.max_msg = read_le32(raw + 124);
  h.keep_days = read_le16(raw + 128);
  h.sz_sqhdr = read_le16(raw + 130);
  std::memcpy(h.rsvd2.data(), raw + 132, h.rsvd2.size());
  return true;
}

// Uses the same offsets as decode_squish_header; a field moved in one must be moved in the other.
// `raw` needs room for 256 bytes.
void encode_squish_header(const squish_base_header& h, unsigned char* raw) {
  write_le16(raw, h.len);
  write_le16(raw + 2, h.rsvd1);
  write_le32(raw + 4, h.num_msg);
  write_le32(raw + 8, h.high_msg);
  write_le32(raw + 12, h.skip_msg);
  write_le32(raw + 16, h.high_water);
  write_le32(raw + 20, h.uid);
  std::memcpy(raw + 24, h.base.data(), h.base.size());
  write_le32(raw + 104, h.begin_frame);
  write_le32(raw + 108, h.last_frame);
  write_le32(raw + 112, h.free_frame);
  write_le32(raw + 116, h.last_free_frame);
  write_le32(raw + 120, h.end_frame);
  write_le32(raw + 124, h.max_msg);
  write_le16(raw + 128, h.keep_days);
  write_le16(raw + 130, h.sz_sqhdr);
  std::memcpy(raw + 132, h.rsvd2.data(), h.rsvd2.size());
}

const char* squish_fault_text(squish_fault fault) {
  switch (fault) {
    case squish_fault::none:
      return "no fault";
    case squish_fault::short_header:
      return "data file shorter than its header";
    case squish_fault::counts_differ:
      return "message counts differ";
    case squish_fault::header_length:
      return "bad header length";
    case squish_fault::frame_header_size:
      return "bad frame header size";
    case squish_fault::no_end_frame:
      return "no end of frames";
    case squish_fault::offset_past_end:
      return "header offset past the end";
    case squish_fault::too_many_messages:
      return "too many messages";
    case squish_fault::end_past_file:
      return "end of frames past the end of the file";
    case squish_fault::link_past_end:
      return "link past the end";
    case squish_fault::bad_frame_id:
      return "bad frame id";
    case squish_fault::being_written:
      return "message being written by another program";
    case squish_fault::not_a_message:
      return "frame on the message chain is no message";
    case squish_fault::not_free:
      return "frame on the free chain is not free";
    case squish_fault::message_past_frame:
      return "message longer than its frame";
    case squish_fault::control_past_message:
      return "control info longer than its message";
    case squish_fault::prev_link_disagrees:
      return "links disagree";
    case squish_fault::chain_too_long:
      return "more frames than messages";
    case squish_fault::chain_too_short:
      return "fewer frames than messages";
    case squish_fault::last_frame_not_end:
      return "last frame is not the chain's end";
    case squish_fault::index_too_short:
      return "index shorter than its messages";
    case squish_fault::index_disagrees:
      return "index disagrees with the links";
    case squish_fault::umsgid_order:
      return "message ids out of order";
    case squish_fault::read_failed:
      return "could not be read";
  }
  // Reached only by a value that is none of the enumerators.
  return "damaged base";
}

squish_fault check_squish_header(const squish_base_header& h) {
  if (h.num_msg != h.high_msg) return squish_fault::counts_differ;
  if (h.len < squish_base_header_size || h.len >= 1024) return squish_fault::header_length;
  if (h.sz_sqhdr < squish_frame_header_size) return squish_fault::frame_header_size;
  if (h.end_frame == 0) return squish_fault::no_end_frame;
  // An offset equal to end_frame passes here, and 0 means no frame. Whether a whole frame stands
  // at the offset is left to chain_frame_at.
  for (std::uint32_t offset : {h.begin_frame, h.last_frame, h.free_frame, h.last_free_frame}) {
    if (offset > h.end_frame) return squish_fault::offset_past_end;
  }
  // uid + 1 is formed in 64 bits, as a uid of 0xFFFFFFFF would otherwise wrap to 0 and refuse
  // every base with messages. A uid of 1 allows two messages.
  if (h.num_msg > std::uint64_t{h.uid} + 1 || h.num_msg > squish_max_messages) {
    return squish_fault::too_many_messages;
  }
  return squish_fault::none;
}

bool decode_squish_frame(std::string_view sqd, std::uint32_t offset, squish_frame_header& f) {
  // The offset is compared first, because size() - offset is unsigned and would wrap to a huge
  // number for an offset past the end.
  if (offset > sqd.size() || sqd.size() - offset < squish_frame_header_size) return false;
  const unsigned char* raw = bytes_of(sqd) + offset;
  f.id = read_le32(raw);
  f.next_frame = read_le32(raw + 4);
  f.prev_frame = read_le32(raw + 8);
  f.frame_length = read_le32(raw + 12);
  f.msg_length = read_le32(raw + 16);
  f.clen = read_le32(raw + 20);
  f.frame_type = read_le16(raw + 24);
  f.rsvd = read_le16(raw + 26);
  return true;
}

void encode_squish_frame(const squish_frame_header& f, unsigned char* raw) {
  write_le32(raw, f.id);
  write_le32(raw + 4, f.next_frame);
  write_le32(raw + 8, f.prev_frame);
  write_le32(raw + 12, f.frame_length);
  write_le32(raw + 16, f.msg_length);
  write_le32(raw + 20, f.clen);
  write_le16(raw + 24, f.frame_type);
  write_le16(raw + 26, f.rsvd);
}

// `to` is a view into `xmsg` and not a copy, so it lasts no longer than those bytes.
bool decode_squish_xmsg(std::string_view xmsg, squish_xmsg& x) {
  if (xmsg.size() < squish_xmsg_size) return false;
  const unsigned char* raw = bytes_of(xmsg);
  x.attr = read_le32(raw);
  x.to = up_to_nul(xmsg.substr(40, squish_name_size));
  x.orig_zone = read_le16(raw + 148);
  x.orig_net = read_le16(raw + 150);
  x.orig_node = read_le16(raw + 152);
  x.orig_point = read_le16(raw + 154);
  x.umsgid = read_le32(raw + 214);
  return true;
}

bool squish_is_new(std::uint32_t attr) {
  // For example 0x100 (LOCAL) is new, while 0x108 (LOCAL and SENT) is not.
  return (attr & squish_local) && !(attr & (squish_sent | squish_locked));
}

std::uint32_t squish_name_hash(std::string_view name) {
  std::uint32_t h = 0;
  for (char c : up_to_nul(name)) {
    // Taken as unsigned, since a plain char above 0x7F may be negative and would subtract from the
    // hash. Only ASCII letters are folded, whatever the locale. "AB" and "ab" both give 0x61, then
    // 0x610 + 0x62 = 0x672.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
    h = (h << 4) + byte;
    std::uint32_t g = h & 0xF0000000u;
    // The top nibble stays in h here and is pushed out by the next shift, so after the last byte
    // it is still part of the result, less bit 31.
    if (g != 0) h |= (g >> 24) | g;
  }
  return h & ~squish_hash_read;
}

std::uint32_t squish_to_hash(std::string_view xmsg) {
  // Passes on everything from the "to" field to the end of the XMSG, 198 bytes, and lets
  // squish_name_hash stop at the first NUL. Cutting it at 36 bytes would give another hash for a
  // name that fills its field.
  return xmsg.size() < 40 ? 0 : squish_name_hash(xmsg.substr(40, squish_xmsg_size - 40));
}

bool squish_index_at(std::string_view sqi, std::size_t n, squish_index_record& r) {
  // Dividing rather than multiplying keeps a huge n from overflowing, and a partial record at the
  // end of the index does not count.
  if (n >= sqi.size() / squish_index_record_size) return false;
  const unsigned char* raw = bytes_of(sqi) + n * squish_index_record_size;
  r.offset = read_le32(raw);
  r.umsgid = read_le32(raw + 4);
  r.hash = read_le32(raw + 8);
  return true;
}

void encode_squish_index_record(const squish_index_record& r, unsigned char* raw) {
  write_le32(raw, r.offset);
  write_le32(raw + 4, r.umsgid);
  write_le32(raw + 8, r.hash);
}

bool decode_squish_body(std::string_view body, std::uint32_t clen, squish_body& out) {
  // The first test must come first: it keeps the unsigned subtraction in the second from wrapping.
  if (body.size() < squish_xmsg_size || clen > body.size() - squish_xmsg_size) return false;
  out.xmsg = body.substr(0, squish_xmsg_size);
  out.control_bytes = body.substr(squish_xmsg_size, clen);
  out.control = up_to_nul(out.control_bytes);
  std::string_view rest = body.substr(squish_xmsg_size + clen);
  out.text = up_to_nul(rest);
  // The text is shorter than what follows the control info exactly when a NUL cut it, even if that
  // NUL is the last byte.
  out.text_nul = out.text.size() < rest.size();
  return true;
}

squish_source squish_memory_source(const std::string_view& sqd) {
  squish_source source;
  source.size = sqd.size();
  source.read = read_memory;
  // The source points at the string_view object itself, not just at its bytes, so that object must
  // stay alive and in place while the source is used. The const_cast only fits it into a void*;
  // read_memory takes it back as const.
  source.self = const_cast<std::string_view*>(&sqd);
  return source;
}

squish_fault squish_message_frame(const squish_source& sqd, const squish_base_header& header,
                                  std::uint32_t offset, squish_frame_header& f) {
  if (squish_fault fault = chain_frame_at(sqd, header, offset, squish_frame_normal, f);
      fault != squish_fault::none) {
    return fault;
  }
  if (f.msg_length > f.frame_length) return squish_fault::message_past_frame;
  // The minimum size is tested before the subtraction, which would otherwise wrap and let any clen
  // through.
  if (f.msg_length < squish_xmsg_size || f.clen > f.msg_length - squish_xmsg_size) {
    return squish_fault::control_past_message;
  }
  return squish_fault::none;
}

squish_fault squish_message_at(std::string_view sqd, const squish_base_header& header,
                               std::uint32_t offset, squish_message& message) {
  squish_frame_header f;
  if (squish_fault fault = squish_message_frame(squish_memory_source(sqd), header, offset, f);
      fault != squish_fault::none) {
    return fault;
  }
  squish_body body;
  // The result needs no check, as squish_message_frame has proved that the XMSG and control info
  // fit in msg_length. It has also proved that the frame ends within the view, so substr neither
  // throws nor comes up short.
  decode_squish_body(sqd.substr(offset + header.sz_sqhdr, f.msg_length), f.clen, body);
  message.offset = offset;
  message.frame = f;
  message.body = body;
  return squish_fault::none;
}

// Works on a copy, so the caller still holds the old header for the write's old_bytes. The id and
// frame_length stay, since chain_frame_at needs both to accept a frame of the free chain.
squish_frame_header squish_freed_frame(squish_frame_header frame) {
  frame.next_frame = 0;
  frame.prev_frame = 0;
  frame.msg_length = 0;
  frame.clen = 0;
  frame.frame_type = squish_frame_free;
  return frame;
}

bool squish_being_written(const squish_index_record& record, const squish_frame_header& frame) {
  return record.offset == 0 || frame.frame_type == squish_frame_update;
}

squish_fault check_squish_base(const squish_source& sqd, std::string_view sqi,
                               std::uint32_t& where) {
  where = 0;
  squish_base_header h;
  bool read_failed = false;
  if (!header_from(sqd, h, read_failed)) {
    return read_failed ? squish_fault::read_failed : squish_fault::short_header;
  }
  if (squish_fault fault = check_squish_header(h); fault != squish_fault::none) return fault;
  if (h.end_frame > sqd.size) return squish_fault::end_past_file;
  // From here on every record below num_msg exists, which is why the results of squish_index_at
  // further down are not looked at.
  if (sqi.size() / squish_index_record_size < h.num_msg) return squish_fault::index_too_short;
  // A message another program is still adding or replacing is no fault of
  // the base, though its links and index may not agree yet.
  squish_index_record record;
  // The whole index is searched for unfinished messages before any link is followed, so that a
  // base in use is reported as being written and not as having broken links.
  for (std::uint32_t n = 0; n < h.num_msg; ++n) {
    squish_index_at(sqi, n, record);
    where = n;
    if (record.offset == 0) return squish_fault::being_written;
  }

  std::uint32_t prev = 0;
  std::uint32_t last_umsgid = 0;
  std::uint32_t count = 0;
  for (std::uint32_t at = h.begin_frame; at != 0; ++count) {
    where = at;
    // Stops a walk that would visit more than num_msg frames, and so ends a loop in the links as
    // well.
    if (count == h.num_msg) return squish_fault::chain_too_long;
    squish_frame_header frame;
    if (squish_fault fault = squish_message_frame(sqd, h, at, frame); fault != squish_fault::none) {
      return fault;
    }
    if (frame.prev_frame != prev) return squish_fault::prev_link_disagrees;
    squish_index_at(sqi, count, record);
    if (record.offset != at) return squish_fault::index_disagrees;
    // Equal ids are a fault too. The first record has no predecessor, so any id will do for it, 0
    // included.
    if (count > 0 && record.umsgid <= last_umsgid) return squish_fault::umsgid_order;
    last_umsgid = record.umsgid;
    prev = at;
    at = frame.next_frame;
  }
  // With no messages and begin_frame 0 the loop never runs, count and prev stay 0, and last_frame
  // must be 0 as well.
  if (count < h.num_msg) return squish_fault::chain_too_short;
  where = h.last_frame;
  if (h.last_frame != prev) return squish_fault::last_frame_not_end;
  return check_free_chain(sqd, h, where);
}

squish_fault check_squish_base(std::string_view sqd, std::string_view sqi, std::uint32_t& where) {
  return check_squish_base(squish_memory_source(sqd), sqi, where);
}

bool squish_new_frame(std::string_view sqd, std::string_view sqi, std::size_t n,
                      std::string_view text, std::string& frame) {
  rewrite_place place;
  return place_of(squish_memory_source(sqd), sqi, n, place) &&
         new_frame_of(place, text, nullptr, frame);
}

namespace {

// The writes that remain of `move`, after those already in `list`: the
// header taking the new frame in (with begin_frame, and last_frame for the
// only message), the previous frame's link, the next frame's link or
// last_frame, the index record (with a new name's hash), the old frame
// freed and, when the free chain is empty, made the free chain.
void add_move_writes(write_list& list, const squish_move& move, squish_base_header h,
                     std::string_view sqi, std::uint32_t new_end, const std::string_view* new_to) {
  const squish_frame_header& old = move.old;
  const bool first = old.prev_frame == 0;
  const bool last = old.next_frame == 0;
  // Room for the header as it stands and three writes at most: taking in the new frame, moving
  // last_frame, and starting the free chain. A further header write would need a larger array.
  squish_base_header headers[4];
  headers[0] = h;
  std::size_t header_count = 1;
  auto header_write = [&] {
    squish_write& w = list.add(false, 0);
    set_header(w.bytes, h);
    // What this write replaces is the header as the previous header write left it, not as it was
    // at the start.
    set_header(w.old_bytes, headers[header_count - 1]);
    headers[header_count++] = h;
  };
  auto link_write = [&](std::uint32_t at) {
    squish_write& w = list.add(false, at);
    set_le32(w.bytes, move.new_at);
    // An unmoved link still names the old frame; for a fresh rewrite place_of has checked this.
    set_le32(w.old_bytes, move.old_at);
  };

  const bool begin = first && !move.forward_moved;
  const bool only = first && last && !move.backward_moved;
  // end_frame moves before any link names the new frame, because frame_inside refuses a frame past
  // end_frame. begin_frame and, for an only message, last_frame go into the same write, so no
  // state exists with just one of them changed.
  if (!move.end_taken || begin || only) {
    if (!move.end_taken) h.end_frame = new_end;
    if (begin) h.begin_frame = move.new_at;
    if (only) h.last_frame = move.new_at;
    header_write();
  }
  // With the previous frame at 256, its next link is the four bytes at 260.
  if (!first && !move.forward_moved) {
    link_write(static_cast<std::uint32_t>(old.prev_frame + squish_next_frame_at));
  }
  if (!last && !move.backward_moved) {
    // An only message had last_frame set in the first header write, hence the !first. This header
    // write comes after the previous frame's link, so the new last frame can already be reached
    // forwards.
    link_write(static_cast<std::uint32_t>(old.next_frame + squish_prev_frame_at));
  } else if (last && !first && !move.backward_moved) {
    h.last_frame = move.new_at;
    header_write();
  }
  // A new name's hash goes with the offset, in one write of the record.
  const std::size_t at = move.n * squish_index_record_size;
  squish_write& record = list.add(true, static_cast<std::uint32_t>(at));
  record.old_bytes.assign(sqi.substr(at, new_to ? squish_index_record_size : 4));
  record.bytes = record.old_bytes;
  put_le32(record.bytes, 0, move.new_at);
  if (new_to) {
    // Cut to 35 bytes just as new_frame_of cuts it, so that the hash matches the name stored in
    // the frame.
    std::string_view name = new_to->substr(0, squish_name_size - 1);
    std::uint32_t hash = 0;
    squish_index_record was;
    // Only the read mark of the old hash survives. squish_name_hash leaves bit 31 clear, so the OR
    // puts the mark back unchanged.
    if (squish_index_at(sqi, move.n, was)) hash = was.hash & squish_hash_read;
    put_le32(record.bytes, 8, squish_name_hash(name) | hash);
  }

  // Freed only after the links and the index have left it; any earlier, a reader could be led to a
  // frame of type 1 on the message chain.
  squish_write& free_write = list.add(false, move.old_at);
  append_frame(free_write.bytes, squish_freed_frame(old));
  append_frame(free_write.old_bytes, old);
  // Onto a chain only when it is the whole chain: taking the tail's next
  // link and then the header is two writes another program may fall between.
  if (h.free_frame == 0 && h.last_free_frame == 0) {
    h.free_frame = move.old_at;
    h.last_free_frame = move.old_at;
    header_write();
  }
}

}  // namespace

void squish_move_writes(const squish_move& move, const squish_base_header& header,
                        std::string_view sqi, std::vector<squish_write>& writes) {
  // `used` starts at the current size, so the writes already in the vector are kept and the new
  // ones follow them.
  write_list list{writes, writes.size()};
  add_move_writes(list, move, header, sqi, header.end_frame, nullptr);
  writes.resize(list.used);
}

bool squish_rewrite_writes(const squish_source& sqd, std::string_view sqi, std::size_t n,
                           std::string_view text, std::vector<squish_write>& writes,
                           const std::string_view* new_to) {
  rewrite_place place;
  // `used` starts at 0, so the slots of an earlier rewrite are filled again from the front.
  write_list list{writes};
  // The || settles the order: list.add reads place.header.end_frame only once place_of has filled
  // it in.
  if (!place_of(sqd, sqi, n, place) ||
      !new_frame_of(place, text, new_to, list.add(false, place.header.end_frame).bytes)) {
    writes.clear();
    return false;
  }
  squish_move move;
  move.n = n;
  move.old_at = place.record.offset;
  move.new_at = place.header.end_frame;
  move.old = place.frame;
  // writes[0] is the new frame, header included, and new_frame_of has made sure that the sum fits
  // in 32 bits.
  const auto new_end = static_cast<std::uint32_t>(move.new_at + writes[0].bytes.size());
  // With frames at 256, 600 and 900, end_frame 1300 and an empty free chain, moving the one at 600
  // with a 328-byte frame gives seven writes: the frame at 1300, end_frame 1628, the link at 260,
  // the link at 908, index bytes 12 to 15, the header at 600 freed, and free_frame and
  // last_free_frame set to 600.
  add_move_writes(list, move, place.header, sqi, new_end, new_to);
  writes.resize(list.used);
  return true;
}

bool squish_rewrite_writes(std::string_view sqd, std::string_view sqi, std::size_t n,
                           std::string_view text, std::vector<squish_write>& writes) {
  return squish_rewrite_writes(squish_memory_source(sqd), sqi, n, text, writes);
}
