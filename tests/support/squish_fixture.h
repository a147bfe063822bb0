#pragma once
// Squish bases built in code: the .SQD and .SQI of a base from a list of
// messages (free frames and slack between them as asked), written to and
// read from a fixture tree, the writes of a rewrite applied to them, and
// a message read back the three ways other programs find it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "message/squish_base.h"
#include "platform/little_endian.h"

// Stores `value` at bytes[at] little-endian, as the base's files keep it.
inline void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  unsigned char raw[4];
  write_le32(raw, value);
  bytes.replace(at, 4, reinterpret_cast<const char*>(raw), 4);
}
// The little-endian value at bytes[at].
inline std::uint32_t get32(const std::string& bytes, std::size_t at) {
  return read_le32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}
inline void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  unsigned char raw[2];
  write_le16(raw, value);
  bytes.replace(at, 2, reinterpret_cast<const char*>(raw), 2);
}

struct squish_message_plan {
  std::uint32_t attr = squish_local | squish_uid;
  std::string from = "Some One";
  std::string to = "All";  // 36 bytes leave it without NUL
  std::string subject = "Test";
  std::uint16_t orig_zone = 2;
  std::uint16_t orig_net = 270;
  std::uint16_t orig_node = 17;
  std::uint16_t orig_point = 0;
  std::uint32_t umsgid = 0;  // 0: one above the message before
  std::string control = "\x01MSGID: 2:270/17 5f000001\x01PID: test";
  bool control_nul = false;  // a NUL after it, counted in clen
  std::string text = "Hello\r--- test\r * Origin: Test (2:270/17)\r";
  bool text_nul = false;          // a NUL after it, inside msg_length
  std::uint32_t slack = 0;        // frame_length - msg_length
  std::uint32_t free_before = 0;  // not 0: a free frame of this frame_length before its frame
};

struct squish_base_plan {
  std::vector<squish_message_plan> messages;
  std::uint32_t free_after = 0;  // not 0: a free frame of this frame_length after the last
  std::uint32_t uid = 0;         // 0: one above the last UMSGID
  std::uint32_t high_water = 0;
  std::string name = "/srv/fido/squish/test";
  std::size_t tail = 0;           // bytes of garbage past end_frame
  std::size_t blank_records = 0;  // (0, ~0, ~0) records past num_msg, as a kill leaves
  std::uint16_t sz_sqhdr = squish_frame_header_size;  // above 28: frame headers padded to it
};

// A plan of `count` messages as the defaults make them: own and new.
inline squish_base_plan squish_plan(std::size_t count) {
  squish_base_plan plan;
  plan.messages.resize(count);
  return plan;
}

// The rewrites a kill is tried on: the message first, in the middle, last
// and alone, with and without free frames (one before it, one at the end);
// the message with slack in its frame and a NUL after its control info.
struct squish_cut_case {
  const char* what;
  std::size_t count;  // messages
  std::size_t n;      // the one rewritten
  bool free_frames;
};
inline const squish_cut_case squish_cut_cases[] = {
    {"first", 3, 0, false},     {"middle", 3, 1, false},     {"last", 3, 2, false},
    {"alone", 1, 0, false},     {"first, free", 3, 0, true}, {"middle, free", 3, 1, true},
    {"last, free", 3, 2, true}, {"alone, free", 1, 0, true},
};
// The new texts they get: shorter, longer, and ending in a NUL.
inline const std::string squish_cut_texts[] = {"Short\r", std::string(0x1C8, 'L') + "\r--- new\r",
                                               std::string("Nul\r\0", 5)};
// The plan of `count` messages "Message <i>\r" with message `n` as above.
squish_base_plan squish_cut_plan(std::size_t count, std::size_t n, bool free_frames);

struct squish_files {
  std::string sqd, sqi;
  std::vector<std::uint32_t> frames;       // one per message, in order
  std::vector<std::uint32_t> free_frames;  // in the free chain's order
};

// The files of `plan`: the frames in file order (each free frame where it was
// asked for), the messages chained in order and the free frames too, one
// index record per message with the hash of its "to".
squish_files build_squish(const squish_base_plan& plan);

// The check of the whole base on `files`, with where it found a fault.
inline squish_fault check_squish_files(const squish_files& files, std::uint32_t& where) {
  return check_squish_base(files.sqd, files.sqi, where);
}
inline squish_fault check_squish_files(const squish_files& files) {
  std::uint32_t where = 0;
  return check_squish_files(files, where);
}

// Writes `base` + ".sqd" and ".sqi" (".SQD", ".SQI" with `upper`).
void write_squish(const std::string& base, const squish_files& files, bool upper = false);
// Reads them back (either spelling; missing files are empty); `frames` from
// the index records.
squish_files read_squish(const std::string& base);

// `files` after the first `count` of `writes`.
squish_files with_writes(const squish_files& files, const std::vector<squish_write>& writes,
                         std::size_t count);

// `files` as a finished rewrite of message `n` (from 0) leaves them, worked
// out from the layout alone: a new frame at end_frame (the old one's links,
// frame_length = msg_length, its XMSG and control info with `text` after
// them), the header, the neighbours' links and the index record pointing at
// it, the old frame free with no links and msg_length and clen 0, and the
// free chain made of it only when it was empty. With `new_to`, the XMSG's
// "to" holds that name (cut to 35 bytes, NUL filled) and the index record
// its hash, the read bit kept.
squish_files with_moved_message(const squish_files& files, std::size_t n, const std::string& text,
                                const std::string* new_to = nullptr);

enum class squish_way { by_index, forward, backward };

// What a reader finds for message `n` (from 0) by its index record, by next
// links from begin_frame, or by prev links from last_frame; `found` false
// when that way leads to no readable message frame.
struct squish_read_back {
  bool found = false;
  std::uint32_t frame = 0;
  std::uint32_t attr = 0;
  std::string xmsg;
  std::string control_bytes;
  std::string text;
  bool text_nul = false;
};
squish_read_back read_squish_message(const squish_files& files, std::size_t n, squish_way way);
