/*
 * Builds, reads back and edits Squish bases held as byte strings: an .sqd with a base header and
 * linked frames, and an .sqi with index records. build_squish lays out the frames first and links
 * them once their offsets are known, then fills in the base header. read_squish, with_writes and
 * with_moved_message also give squish_files, so their results can be compared with a built base.
 * read_squish_message finds one message through the index or along the links.
 */
#include "support/squish_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/little_endian.h"
#include "support/fixture.h"

namespace {

// `text` into the field of `size` bytes at `at`, cut to fit.
void put_text(std::string& bytes, std::size_t at, std::size_t size, const std::string& text) {
  // As many bytes go in as come out, so later offsets hold. A shorter text leaves the zeros after
  // it; one that fills the field gets no NUL.
  bytes.replace(at, std::min(size, text.size()), text.substr(0, size));
}

std::string xmsg_of(const squish_message_plan& m, std::uint32_t umsgid) {
  std::string x(squish_xmsg_size, '\0');
  put32(x, 0, m.attr);
  put_text(x, 4, 36, m.from);
  put_text(x, 40, 36, m.to);
  put_text(x, 76, 72, m.subject);
  put16(x, 148, m.orig_zone);
  put16(x, 150, m.orig_net);
  put16(x, 152, m.orig_node);
  put16(x, 154, m.orig_point);
  put16(x, 156, 2);
  put16(x, 158, 270);
  put16(x, 160, 1);
  // Dates and links with bytes above 0x7F, so that a copy that is not one
  // byte for byte shows.
  put16(x, 164, 0x5421);  // 1 Jan 2022
  put16(x, 166, 0x9C00);  // 19:32
  put16(x, 168, 0x5421);
  // 19:36:02 in the same packing: 10011 hours, 100100 minutes, 00001 steps of two seconds.
  put16(x, 170, 0x9C81);
  put16(x, 172, 0xFFC4);  // UTC - 60 minutes
  put32(x, 174, 0x80000001);
  put32(x, 178, 0x80000002);
  put32(x, 214, umsgid);
  put_text(x, 218, 20, "01 Jan 22  19:32:02");
  return x;
}

std::string frame_header(std::uint32_t next, std::uint32_t prev, std::uint32_t frame_length,
                         std::uint32_t msg_length, std::uint32_t clen, std::uint16_t type) {
  squish_frame_header f;
  f.next_frame = next;
  f.prev_frame = prev;
  f.frame_length = frame_length;
  f.msg_length = msg_length;
  f.clen = clen;
  f.frame_type = type;
  unsigned char raw[squish_frame_header_size];
  encode_squish_frame(f, raw);
  return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
}

std::string file_of(const std::string& base, const char* lower, const char* upper) {
  std::string path = base + lower;
  // When neither spelling exists, read_file is given the upper-case path.
  if (!file_exists(path)) path = base + upper;
  return read_file(path);
}

struct laid_frame {
  std::uint32_t at;
  std::string body;  // msg_length bytes
  std::uint32_t frame_length;
  std::uint32_t clen;
};

// Links a chain of frames laid out in `sqd` by rewriting their headers.
void chain(std::string& sqd, const std::vector<laid_frame>& frames, std::uint16_t type) {
  // Order in the list gives the links, and 0 marks an end, as offset 0 belongs to the base header.
  // Frames at 300, 700 and 1100 give the middle one next 1100 and prev 300.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::uint32_t next = i + 1 < frames.size() ? frames[i + 1].at : 0;
    std::uint32_t prev = i > 0 ? frames[i - 1].at : 0;
    sqd.replace(
        frames[i].at, squish_frame_header_size,
        frame_header(next, prev, frames[i].frame_length,
                     static_cast<std::uint32_t>(frames[i].body.size()), frames[i].clen, type));
  }
}

}  // namespace

squish_files build_squish(const squish_base_plan& plan) {
  squish_files f;
  // Holds the place of the base header, whose values are known only after all frames are laid.
  f.sqd.assign(squish_base_header_size, '\0');
  std::vector<laid_frame> messages, free;
  // The frame header stays zero here; chain() writes it when the neighbours are known.
  auto lay = [&f, &plan](std::string body, std::uint32_t frame_length, std::uint32_t clen) {
    auto at = static_cast<std::uint32_t>(f.sqd.size());
    f.sqd += std::string(squish_frame_header_size, '\0');
    // A sz_sqhdr larger than the encoded header is filled up with 'p', so the body begins sz_sqhdr
    // bytes after the frame's offset. A smaller one adds nothing.
    f.sqd += std::string(
        plan.sz_sqhdr - std::min<std::size_t>(plan.sz_sqhdr, squish_frame_header_size), 'p');
    std::string used = body;
    f.sqd += used;
    // Slack and free frames hold leftovers of older texts, never zeros only.
    for (std::size_t i = used.size(); i < frame_length; ++i)
      f.sqd += static_cast<char>('a' + i % 26);
    return laid_frame{at, std::move(body), frame_length, clen};
  };
  auto lay_free = [&](std::uint32_t frame_length) {
    laid_frame free_frame = lay("", frame_length, 0);
    f.free_frames.push_back(free_frame.at);
    free.push_back(free_frame);
  };

  std::uint32_t umsgid = 0;
  for (const squish_message_plan& m : plan.messages) {
    // A umsgid of 0 means one more than the message before: 0, 10, 0 become 1, 10, 11.
    umsgid = m.umsgid != 0 ? m.umsgid : umsgid + 1;
    if (m.free_before != 0) lay_free(m.free_before);
    std::string control = m.control + (m.control_nul ? std::string(1, '\0') : "");
    std::string body =
        xmsg_of(m, umsgid) + control + m.text + (m.text_nul ? std::string(1, '\0') : "");
    // Taken first, because the call below moves `body` away.
    auto length = static_cast<std::uint32_t>(body.size());
    laid_frame frame =
        lay(std::move(body), length + m.slack, static_cast<std::uint32_t>(control.size()));
    f.frames.push_back(frame.at);
    unsigned char record[squish_index_record_size];
    // Hashed from the body as stored, so a name cut to its field is hashed in its cut form.
    std::uint32_t hash = squish_to_hash(frame.body);
    if (m.attr & 0x4) hash |= squish_hash_read;
    encode_squish_index_record({frame.at, umsgid, hash}, record);
    f.sqi.append(reinterpret_cast<const char*>(record), sizeof record);
    messages.push_back(std::move(frame));
  }
  if (plan.free_after != 0) lay_free(plan.free_after);
  chain(f.sqd, messages, squish_frame_normal);
  chain(f.sqd, free, squish_frame_free);
  // Blank records follow those of the messages and are not counted in num_msg, so read_squish
  // stops before them.
  for (std::size_t i = 0; i < plan.blank_records; ++i) {
    unsigned char record[squish_index_record_size];
    encode_squish_index_record({0, 0xFFFFFFFF, 0xFFFFFFFF}, record);
    f.sqi.append(reinterpret_cast<const char*>(record), sizeof record);
  }

  squish_base_header h;
  h.num_msg = h.high_msg = static_cast<std::uint32_t>(plan.messages.size());
  h.high_water = plan.high_water;
  // Without a planned value this is one above the last message's umsgid: 12 after 1, 10, 11, and 1
  // for an empty base.
  h.uid = plan.uid != 0 ? plan.uid : umsgid + 1;
  h.sz_sqhdr = plan.sz_sqhdr;
  std::memcpy(h.base.data(), plan.name.data(), std::min(plan.name.size(), h.base.size()));
  if (!messages.empty()) {
    h.begin_frame = messages.front().at;
    h.last_frame = messages.back().at;
  }
  if (!free.empty()) {
    h.free_frame = free.front().at;
    h.last_free_frame = free.back().at;
  }
  // Taken before the tail is added, so the tail lies beyond the end that the header names.
  h.end_frame = static_cast<std::uint32_t>(f.sqd.size());
  unsigned char raw[squish_base_header_size];
  encode_squish_header(h, raw);
  f.sqd.replace(0, sizeof raw, reinterpret_cast<const char*>(raw), sizeof raw);
  for (std::size_t i = 0; i < plan.tail; ++i) f.sqd += static_cast<char>('A' + i % 26);
  return f;
}

void write_squish(const std::string& base, const squish_files& files, bool upper) {
  write_file(base + (upper ? ".SQD" : ".sqd"), files.sqd);
  write_file(base + (upper ? ".SQI" : ".sqi"), files.sqi);
}

squish_files read_squish(const std::string& base) {
  squish_files f;
  f.sqd = file_of(base, ".sqd", ".SQD");
  f.sqi = file_of(base, ".sqi", ".SQI");
  squish_base_header h;
  if (!decode_squish_header(f.sqd, h)) return f;
  squish_index_record record;
  for (std::size_t n = 0; n < h.num_msg && squish_index_at(f.sqi, n, record); ++n) {
    f.frames.push_back(record.offset);
  }
  squish_frame_header frame;
  // No more frames are taken than headers would fit into the file, so a free chain that runs in a
  // circle still ends.
  for (std::uint32_t at = h.free_frame;
       at != 0 && f.free_frames.size() < f.sqd.size() / squish_frame_header_size &&
       decode_squish_frame(f.sqd, at, frame);
       at = frame.next_frame) {
    f.free_frames.push_back(at);
  }
  return f;
}

// Gives the files as they stand after the first `count` writes; 0 leaves them as they were, and a
// count past the list applies all.
squish_files with_writes(const squish_files& files, const std::vector<squish_write>& writes,
                         std::size_t count) {
  squish_files f = files;
  for (std::size_t i = 0; i < count && i < writes.size(); ++i) {
    std::string& file = writes[i].index ? f.sqi : f.sqd;
    std::size_t end = writes[i].offset + writes[i].bytes.size();
    // A write beyond the end leaves zeros in the gap: 4 bytes at 14 in a file of 10 make it 18
    // long, with 10 to 13 zero.
    if (file.size() < end) file.resize(end, '\0');
    file.replace(writes[i].offset, writes[i].bytes.size(), writes[i].bytes);
  }
  return f;
}

squish_files with_moved_message(const squish_files& files, std::size_t n, const std::string& text,
                                const std::string* new_to) {
  squish_files f = files;
  squish_base_header h;
  squish_index_record record;
  squish_frame_header old;
  if (!decode_squish_header(f.sqd, h) || !squish_index_at(f.sqi, n, record) ||
      !decode_squish_frame(f.sqd, record.offset, old)) {
    ADD_FAILURE() << "no message " << n << " to move";
    return f;
  }
  // The message's XMSG and control bytes are carried over and only the text is replaced, so the
  // old clen stays right.
  std::string head = f.sqd.substr(record.offset + h.sz_sqhdr, squish_xmsg_size + old.clen);
  std::uint32_t hash = record.hash;
  if (new_to) {
    // The name is cut one byte short to keep a NUL, and padded over the whole field so that
    // nothing of the former name remains. Of the old hash only the read bit is kept.
    const std::string name = new_to->substr(0, squish_name_size - 1);
    head.replace(40, squish_name_size, name + std::string(squish_name_size - name.size(), '\0'));
    hash = squish_name_hash(name) | (record.hash & squish_hash_read);
  }
  // The new frame begins at the header's end_frame, not at the end of the file: bytes of a tail
  // are overwritten, and the file grows only if they are too few.
  const std::uint32_t at = h.end_frame;
  squish_frame_header moved = old;
  moved.frame_length = moved.msg_length = static_cast<std::uint32_t>(head.size() + text.size());
  std::string frame = frame_header(moved.next_frame, moved.prev_frame, moved.frame_length,
                                   moved.msg_length, moved.clen, squish_frame_normal) +
                      head + text;
  if (f.sqd.size() < at + frame.size()) f.sqd.resize(at + frame.size());
  f.sqd.replace(at, frame.size(), frame);
  h.end_frame = static_cast<std::uint32_t>(at + frame.size());
  // Whatever named the old frame must now name the new one: the neighbour's link, or the base
  // header where there is no neighbour.
  if (old.prev_frame == 0) {
    h.begin_frame = at;
  } else {
    put32(f.sqd, old.prev_frame + squish_next_frame_at, at);
  }
  if (old.next_frame == 0) {
    h.last_frame = at;
  } else {
    put32(f.sqd, old.next_frame + squish_prev_frame_at, at);
  }
  // Only the offset and the hash of the index record change; the umsgid between them stays.
  put32(f.sqi, n * squish_index_record_size, at);
  put32(f.sqi, n * squish_index_record_size + 8, hash);
  // The freed frame keeps its frame_length, which tells how much room it holds, and loses its
  // links and message length.
  f.sqd.replace(record.offset, squish_frame_header_size,
                frame_header(0, 0, old.frame_length, 0, 0, squish_frame_free));
  if (h.free_frame == 0 && h.last_free_frame == 0) {
    h.free_frame = h.last_free_frame = record.offset;
    f.free_frames = {record.offset};
  }
  unsigned char raw[squish_base_header_size];
  encode_squish_header(h, raw);
  f.sqd.replace(0, sizeof raw, reinterpret_cast<const char*>(raw), sizeof raw);
  if (n < f.frames.size()) f.frames[n] = at;
  return f;
}

squish_read_back read_squish_message(const squish_files& files, std::size_t n, squish_way way) {
  squish_read_back back;
  squish_base_header h;
  // `found` is set only after the message has been read, so each early return hands back the
  // untouched result. The check of `n` also keeps the backward step count below from wrapping.
  if (!decode_squish_header(files.sqd, h) || check_squish_header(h) != squish_fault::none ||
      n >= h.num_msg) {
    return back;
  }
  squish_message message;
  std::uint32_t at = 0;
  if (way == squish_way::by_index) {
    squish_index_record record;
    if (!squish_index_at(files.sqi, n, record)) return back;
    at = record.offset;
    if (squish_message_at(files.sqd, h, at, message) != squish_fault::none) return back;
  } else {
    bool forward = way == squish_way::forward;
    // Of 5 messages, number 1 is 1 step from the first frame or 3 steps back from the last.
    std::size_t steps = forward ? n : h.num_msg - 1 - n;
    at = forward ? h.begin_frame : h.last_frame;
    for (std::size_t i = 0;; ++i) {
      // Frames on the way are decoded too, so a bad one before the message ends the walk; by_index
      // reads just the one frame.
      if (squish_message_at(files.sqd, h, at, message) != squish_fault::none) return back;
      if (i == steps) break;
      at = forward ? message.frame.next_frame : message.frame.prev_frame;
    }
  }
  back.found = true;
  back.frame = at;
  squish_xmsg x;
  decode_squish_xmsg(message.body.xmsg, x);
  back.attr = x.attr;
  back.xmsg = message.body.xmsg;
  back.control_bytes = message.body.control_bytes;
  back.text = message.body.text;
  back.text_nul = message.body.text_nul;
  return back;
}

// `n` must be below `count`, as it indexes the messages. With free_frames the free chain has two
// members: 0x80 bytes just before message `n` and 0x300 after the last message.
squish_base_plan squish_cut_plan(std::size_t count, std::size_t n, bool free_frames) {
  squish_base_plan plan;
  plan.messages.resize(count);
  plan.messages[n].slack = 0x20;
  plan.messages[n].control_nul = true;
  for (std::size_t i = 0; i < count; ++i) {
    plan.messages[i].text = "Message " + std::to_string(i) + "\r";
  }
  if (free_frames) {
    plan.messages[n].free_before = 0x80;
    plan.free_after = 0x300;
  }
  return plan;
}
