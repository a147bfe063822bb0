#pragma once
// The Squish message base format: the .SQD's base header and frames, the
// XMSG message header, the .SQI's index records and its "to" name hash, a
// whole base's integrity check, and the writes that give a message a new
// text in a new frame in an order a kill between any two leaves readable.
// Integers are little-endian on disk; every decode checks that its bytes lie
// inside what it was given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t squish_base_header_size = 256;
constexpr std::size_t squish_frame_header_size = 28;
constexpr std::size_t squish_xmsg_size = 238;
constexpr std::size_t squish_index_record_size = 12;
constexpr std::size_t squish_name_size = 36;  // from and to, NUL-terminated when shorter

// Offsets of the links in a frame header, written alone by a rewrite.
constexpr std::size_t squish_next_frame_at = 4;
constexpr std::size_t squish_prev_frame_at = 8;

// Frames never start inside the base header, whatever its len says.
constexpr std::uint32_t squish_first_frame_at = 256;
constexpr std::uint32_t squish_max_messages = 1000000;

constexpr std::uint32_t squish_frame_id = 0xAFAE4453;
constexpr std::uint16_t squish_frame_normal = 0;
constexpr std::uint16_t squish_frame_free = 1;
constexpr std::uint16_t squish_frame_lzss = 2;
constexpr std::uint16_t squish_frame_update = 3;  // another program rewrites it

constexpr std::uint32_t squish_sent = 0x00000008;
constexpr std::uint32_t squish_local = 0x00000100;
constexpr std::uint32_t squish_uid = 0x00020000;  // the XMSG's umsgid is valid
constexpr std::uint32_t squish_locked = 0x40000000;

// Bit 31 of an index record's hash: the message has been read.
constexpr std::uint32_t squish_hash_read = 0x80000000;

struct squish_base_header {
  std::uint16_t len = 256;
  std::uint16_t rsvd1 = 0;
  std::uint32_t num_msg = 0;
  std::uint32_t high_msg = 0;
  std::uint32_t skip_msg = 0;
  std::uint32_t high_water = 0;
  std::uint32_t uid = 1;
  std::array<unsigned char, 80> base{};  // a name nothing may rely on
  std::uint32_t begin_frame = 0;
  std::uint32_t last_frame = 0;
  std::uint32_t free_frame = 0;
  std::uint32_t last_free_frame = 0;
  std::uint32_t end_frame = squish_first_frame_at;
  std::uint32_t max_msg = 0;
  std::uint16_t keep_days = 0;
  std::uint16_t sz_sqhdr = squish_frame_header_size;
  std::array<unsigned char, 124> rsvd2{};
};

// Reads the base header from the start of `sqd`; false when it is shorter
// than 256 bytes.
bool decode_squish_header(std::string_view sqd, squish_base_header& header);
// The 256 bytes of `header`, every field and reserved byte as it holds them.
void encode_squish_header(const squish_base_header& header, unsigned char* raw);

// What is wrong with a base, from its header to its chains; the first fault
// found is the one named.
enum class squish_fault {
  none,
  // The header, as the other programs refuse it when they open a base.
  short_header,       // the .SQD is shorter than its base header
  counts_differ,      // num_msg is not high_msg
  header_length,      // len below 256 or above 1,023
  frame_header_size,  // sz_sqhdr below 28
  no_end_frame,       // end_frame is 0
  offset_past_end,    // begin, last, free or last free frame past end_frame
  too_many_messages,  // num_msg above uid + 1 or above 1,000,000
  end_past_file,      // end_frame past the end of the .SQD
  // One frame.
  link_past_end,         // a frame outside 256..end_frame, or running past it
  bad_frame_id,          // no 0xAFAE4453 at the start of a frame
  being_written,         // index offset 0 or a frame of type 3
  not_a_message,         // a frame on the message chain is not of type 0
  not_free,              // a frame on the free chain is not of type 1
  message_past_frame,    // msg_length above frame_length
  control_past_message,  // 238 + clen above msg_length
  // The chains and the index.
  prev_link_disagrees,  // a frame's prev_frame is not the frame before it
  chain_too_long,       // more frames than num_msg on the message chain
  chain_too_short,      // the message chain ends before num_msg frames
  last_frame_not_end,   // last_frame (or last_free_frame) is not the chain's end
  index_too_short,      // the .SQI holds fewer than num_msg records
  index_disagrees,      // an index record names another frame than the links
  umsgid_order,         // the index's UMSGIDs do not ascend
  // Not the base's fault.
  read_failed,  // the .SQD could not be read
};

// Where the .SQD is read from: the whole file in memory, or the file read in
// pieces. `read` gives the `n` bytes at `offset`, fewer where the file ends,
// valid until the next read; false when reading failed.
struct squish_source {
  std::uint64_t size = 0;
  bool (*read)(void* self, std::uint64_t offset, std::size_t n, std::string_view& bytes) = nullptr;
  void* self = nullptr;
};

// A source of the bytes `sqd` views, which must outlive it.
squish_source squish_memory_source(const std::string_view& sqd);

// A short text for a warning ("link past the end").
const char* squish_fault_text(squish_fault fault);

// The header's own sanity: the rules by which other programs refuse to open
// a base, and that sz_sqhdr leaves room for a frame header.
squish_fault check_squish_header(const squish_base_header& header);

struct squish_frame_header {
  std::uint32_t id = squish_frame_id;
  std::uint32_t next_frame = 0;
  std::uint32_t prev_frame = 0;
  std::uint32_t frame_length = 0;
  std::uint32_t msg_length = 0;
  std::uint32_t clen = 0;
  std::uint16_t frame_type = squish_frame_normal;
  std::uint16_t rsvd = 0;
};

// The 28 bytes at `offset` of the whole .SQD `sqd`; false when they are not
// all inside it. The id is not checked here.
bool decode_squish_frame(std::string_view sqd, std::uint32_t offset, squish_frame_header& frame);
void encode_squish_frame(const squish_frame_header& frame, unsigned char* raw);

// The fields vornikal needs of the 238 XMSG bytes, which themselves are
// only ever copied as they are.
struct squish_xmsg {
  std::uint32_t attr = 0;
  std::string_view to;  // up to its NUL, at most 36 bytes
  std::uint16_t orig_zone = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t orig_node = 0;
  std::uint16_t orig_point = 0;
  std::uint32_t umsgid = 0;
};

// False when `xmsg` holds fewer than 238 bytes.
bool decode_squish_xmsg(std::string_view xmsg, squish_xmsg& fields);

// New for vornikal: LOCAL set, SENT and LOCKED clear.
bool squish_is_new(std::uint32_t attr);

// The "to" hash of the index: the bytes of `name` up to its first NUL (or
// its end), A-Z lower-cased, shifted in four bits at a time; a set top
// nibble is ORed into bits 4-7 and kept; bit 31 cleared at the end.
std::uint32_t squish_name_hash(std::string_view name);
// The hash of the "to" field of the 238 XMSG bytes as the other programs
// compute it: a name of 36 bytes without NUL runs on into the subject.
std::uint32_t squish_to_hash(std::string_view xmsg);

struct squish_index_record {
  std::uint32_t offset = 0;  // 0: another program is writing the message
  std::uint32_t umsgid = 0;
  std::uint32_t hash = 0;
};

// Record `n` (from 0) of the whole .SQI `sqi`; false when it holds no such record.
bool squish_index_at(std::string_view sqi, std::size_t n, squish_index_record& record);
void encode_squish_index_record(const squish_index_record& record, unsigned char* raw);

// A message body: the 238 XMSG bytes, the clen bytes of control info, and
// the text after them.
struct squish_body {
  std::string_view xmsg;
  std::string_view control_bytes;  // all clen bytes, to be copied as they are
  std::string_view control;        // up to the first NUL inside clen
  std::string_view text;           // up to its first NUL
  bool text_nul = false;           // a NUL ended the text before msg_length did
};

// Splits the msg_length bytes `body` of a frame with `clen`; false when
// they cannot hold the XMSG and the control info.
bool decode_squish_body(std::string_view body, std::uint32_t clen, squish_body& out);

// A message frame as a reader finds it.
struct squish_message {
  std::uint32_t offset = 0;
  squish_frame_header frame;
  squish_body body;
};

// The message frame at `offset` of `sqd`, whose base header is `header`
// (already checked): the frame wholly inside 256..end_frame and the file,
// its id, type 0, msg_length inside frame_length, the control info inside
// msg_length. `message` is filled only when the answer is `none`.
squish_fault squish_message_at(std::string_view sqd, const squish_base_header& header,
                               std::uint32_t offset, squish_message& message);

// The same checks of the message frame at `offset`, from its header alone;
// `read_failed` when the source could not give it.
squish_fault squish_message_frame(const squish_source& sqd, const squish_base_header& header,
                                  std::uint32_t offset, squish_frame_header& frame);

// A message frame's header once it is freed: type 1, nothing in use, no
// links (they would lead a walk of the free chain into messages), its
// frame_length kept.
squish_frame_header squish_freed_frame(squish_frame_header frame);

// True when another program is writing the message: index offset 0 or a
// frame of type 3.
bool squish_being_written(const squish_index_record& record, const squish_frame_header& frame);

// The integrity of a whole base: the header's check, then the message chain
// from begin_frame by next links (each frame a readable message whose
// prev_frame names the one before, at most num_msg of them, ending at
// last_frame, each the frame the index's record of its position names, the
// UMSGIDs ascending), then the free chain the same way with frames of type
// 1. `where` is the offset of the frame (or the index record's number)
// where the fault was found.
squish_fault check_squish_base(const squish_source& sqd, std::string_view sqi,
                               std::uint32_t& where);
squish_fault check_squish_base(std::string_view sqd, std::string_view sqi, std::uint32_t& where);

// One write of a rewrite: `bytes` at `offset` of the .SQD or the .SQI, and
// the bytes it replaces (none for the new frame, which lies past the base).
struct squish_write {
  bool index = false;  // the .SQI, else the .SQD
  std::uint32_t offset = 0;
  std::string bytes;
  std::string old_bytes;
};

// The bytes of the new frame for message `n` (from 0) with `text` (as it
// is to be stored, a closing NUL included when wanted): the old frame's
// links, frame_length = msg_length = 238 + clen + text, clen, type 0; the
// old XMSG and control info as they are; the text. False when the message
// cannot be rewritten: its index record, its frame or its neighbours are
// not as a sound base has them, another program is writing it, the base's
// frame header size is not 28, or the frame would end past 4 GiB.
bool squish_new_frame(std::string_view sqd, std::string_view sqi, std::size_t n,
                      std::string_view text, std::string& frame);

// A message moving to a whole frame of its own text at `new_at`: where it
// was, and which of the move's writes are made already (a move a kill cut
// short is finished from there).
struct squish_move {
  std::size_t n = 0;  // its place in the index, from 0
  std::uint32_t old_at = 0, new_at = 0;
  squish_frame_header old;      // its frame as it was
  bool end_taken = false;       // the header's end_frame is past the new frame
  bool forward_moved = false;   // begin_frame or the previous frame's next link names it
  bool backward_moved = false;  // last_frame or the next frame's prev link names it
};

// Appends to `writes` those of the move that remain, in the order of the
// rewrite below, each with the bytes it replaces; `header` is the base
// header as it stands, `sqi` the index.
void squish_move_writes(const squish_move& move, const squish_base_header& header,
                        std::string_view sqi, std::vector<squish_write>& writes);

// The single writes that give message `n` the text `text`, in the order in
// which a kill between any two leaves the message readable old or new by
// index and both ways along the links: the new frame at end_frame; the
// base header taking it in (and as begin and last frame when the message
// is the first or only one); the previous frame's next link; the next
// frame's prev link or last_frame; the index record's offset; the old frame
// made free with its links cleared, and when the free chain is empty, the
// free chain made of it. False as for squish_new_frame (or when the source
// could not be read); `writes` is then left empty.
// With `new_to`, the XMSG's "to" becomes that name (at most 35 bytes, NUL
// filled) and the index record's hash the name's, in the record's write.
bool squish_rewrite_writes(const squish_source& sqd, std::string_view sqi, std::size_t n,
                           std::string_view text, std::vector<squish_write>& writes,
                           const std::string_view* new_to = nullptr);
bool squish_rewrite_writes(std::string_view sqd, std::string_view sqi, std::size_t n,
                           std::string_view text, std::vector<squish_write>& writes);
