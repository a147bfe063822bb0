/*
 * Tests the code that reads, checks and rewrites Squish message bases: a .sqd string of frames
 * joined by next and previous links, and a .sqi string of 12-byte index records. The early tests
 * pin the byte layout of headers, records and bodies; the later ones describe a base in a
 * squish_base_plan, turn it into bytes with build_squish, and damage or rewrite a copy. A rewrite
 * is a list of writes whose order matters, so with_writes can apply just the first few to imitate
 * a stop part way. Results are judged by reading messages back by index and along the links, and
 * by the integrity check.
 */
#include "message/squish_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/squish_fixture.h"

namespace {

// Three messages with free frames before the second and after the last, and
// slack in the first frame: every kind of frame a base holds.
squish_base_plan mixed_plan() {
  // Builds to five frames in file order: message 0, a free frame, messages 1 and 2, and a free
  // frame that ends at end_frame. Later tests pick frames[0] to frames[2] and free_frames[0] and
  // [1] by position, so dropping free_before or free_after here would make them index past the end
  // of a list.
  squish_base_plan plan;
  plan.messages.resize(3);
  plan.messages[0].slack = 0x90;
  plan.messages[1].free_before = 0x180;
  plan.messages[1].umsgid = 0x80;
  plan.messages[2].text = "Third\r";
  plan.free_after = 0x40;
  return plan;
}

// The codec only moves bytes and does not judge them: num_msg and high_msg differ here, which
// check_squish_header reports as a fault, yet both must survive. Most values have bytes of 0x80
// and above, so a decoder that widened a signed char would turn 0x80 into 0xFFFFFF80 and be
// caught.
TEST(SquishBase, BaseHeaderKeepsEveryFieldAndByte) {
  squish_base_header h;
  h.len = 0x380;
  h.rsvd1 = 0x8081;
  h.num_msg = 0x10080;
  h.high_msg = 0x10081;
  h.skip_msg = 0x82838485;
  h.high_water = 0x86;
  h.uid = 0xFFFFFFFF;
  for (std::size_t i = 0; i < h.base.size(); ++i) h.base[i] = static_cast<unsigned char>(0x80 + i);
  h.begin_frame = 0x100;
  h.last_frame = 0x10100;
  h.free_frame = 0x80000000;
  h.last_free_frame = 0x90;
  h.end_frame = 0xFFFFFFF0;
  h.max_msg = 0xC8;
  h.keep_days = 0xFFFE;
  h.sz_sqhdr = 0x9C;
  for (std::size_t i = 0; i < h.rsvd2.size(); ++i)
    h.rsvd2[i] = static_cast<unsigned char>(0xFF - i);
  unsigned char raw[squish_base_header_size];
  encode_squish_header(h, raw);
  std::string bytes(reinterpret_cast<char*>(raw), sizeof raw);
  // Fixed offsets are checked as well as the round trip, because an encoder and a decoder that
  // swapped the same two fields would still agree with each other. begin_frame sits at 104,
  // end_frame at 120 and the frame header size at 130, the offsets the damage tests below write
  // to.
  EXPECT_EQ(get32(bytes, 104), 0x100u);
  EXPECT_EQ(get32(bytes, 120), 0xFFFFFFF0u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[130]), 0x9C);

  squish_base_header back;
  ASSERT_TRUE(decode_squish_header(bytes, back));
  unsigned char again[squish_base_header_size];
  encode_squish_header(back, again);
  // Comparing the bytes of a second encoding covers all the fields at once, the reserved ones
  // included, so a field lost in decoding shows up without a line of its own.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(again), sizeof again), bytes);
  EXPECT_EQ(back.high_msg, 0x10081u);
  EXPECT_EQ(back.keep_days, 0xFFFEu);
  // One byte less than the 256 of a header must be refused rather than decoded in part.
  EXPECT_FALSE(decode_squish_header(bytes.substr(0, 255), back));
}

// Each case changes one thing in a header that is otherwise in order, so the fault reported can
// only come from that change. The limits are tested on both sides: len 1023 passes and 1024 does
// not, begin_frame may equal end_frame but not exceed it, and 1000000 messages pass where 1000001
// do not.
TEST(SquishBase, HeaderCheckNamesTheFaultOtherProgramsRefuseABaseFor) {
  struct header_case {
    const char* what;
    std::function<void(squish_base_header&)> change;
    squish_fault fault;
  };
  // The message count may exceed uid by one: three messages pass with uid 2 and fail with uid 1.
  // With uid 0xFFFFFFFF the sum uid + 1 would wrap to 0 in 32 bits and refuse three messages, so
  // that case guards the arithmetic. In the end_frame 0 case begin_frame 0x200 lies past the end
  // too, so no_end_frame has to be tested before the offsets.
  const header_case cases[] = {
      {"as made", [](squish_base_header&) {}, squish_fault::none},
      {"counts differ", [](squish_base_header& h) { h.high_msg = 4; }, squish_fault::counts_differ},
      {"len 255", [](squish_base_header& h) { h.len = 255; }, squish_fault::header_length},
      {"len 1023", [](squish_base_header& h) { h.len = 1023; }, squish_fault::none},
      {"len 1024", [](squish_base_header& h) { h.len = 1024; }, squish_fault::header_length},
      {"frame header 27", [](squish_base_header& h) { h.sz_sqhdr = 27; },
       squish_fault::frame_header_size},
      {"frame header 32", [](squish_base_header& h) { h.sz_sqhdr = 32; }, squish_fault::none},
      {"end_frame 0", [](squish_base_header& h) { h.end_frame = 0; }, squish_fault::no_end_frame},
      {"begin at end_frame", [](squish_base_header& h) { h.begin_frame = h.end_frame; },
       squish_fault::none},
      {"begin past end_frame", [](squish_base_header& h) { h.begin_frame = h.end_frame + 1; },
       squish_fault::offset_past_end},
      {"last past end_frame", [](squish_base_header& h) { h.last_frame = 0xFFFFFFFF; },
       squish_fault::offset_past_end},
      {"free past end_frame", [](squish_base_header& h) { h.free_frame = h.end_frame + 1; },
       squish_fault::offset_past_end},
      {"last free past end_frame", [](squish_base_header& h) { h.last_free_frame = 0x80000000; },
       squish_fault::offset_past_end},
      {"num_msg uid + 1", [](squish_base_header& h) { h.uid = 2; }, squish_fault::none},
      {"num_msg uid + 2", [](squish_base_header& h) { h.uid = 1; },
       squish_fault::too_many_messages},
      {"uid 0xFFFFFFFF", [](squish_base_header& h) { h.uid = 0xFFFFFFFF; }, squish_fault::none},
      {"a million",
       [](squish_base_header& h) { h.num_msg = h.high_msg = 1000000, h.uid = 0xFFFFFFFF; },
       squish_fault::none},
      {"a million and one",
       [](squish_base_header& h) { h.num_msg = h.high_msg = 1000001, h.uid = 0xFFFFFFFF; },
       squish_fault::too_many_messages},
  };
  for (const auto& c : cases) {
    squish_base_header h;
    // The starting header has equal counts, a uid above them and frame offsets below end_frame. It
    // must stay free of faults, or the cases that expect none would fail and the others could
    // report the wrong fault.
    h.num_msg = h.high_msg = 3;
    h.uid = 7;
    h.end_frame = 0x1000;
    h.begin_frame = h.last_frame = 0x200;
    c.change(h);
    EXPECT_EQ(check_squish_header(h), c.fault) << c.what;
  }
}

TEST(SquishBase, FrameHeaderFieldsAndTheirBounds) {
  squish_frame_header f;
  f.next_frame = 0x80818283;
  f.prev_frame = 0x10080;
  f.frame_length = 0x1C8;
  f.msg_length = 0x190;
  f.clen = 0x90;
  f.frame_type = squish_frame_update;
  f.rsvd = 0x8000;
  unsigned char raw[squish_frame_header_size];
  encode_squish_frame(f, raw);
  std::string bytes(reinterpret_cast<char*>(raw), sizeof raw);
  // The id is stored low byte first, so these four bytes read back as 0xAFAE4453. The test never
  // sets f.id; a fresh squish_frame_header already carries it.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x53\x44\xAE\xAF"));

  // The frame starts at the odd offset 0x85, so decoding must not depend on alignment or on the
  // frame being at the start of the string.
  std::string sqd = std::string(0x85, 'x') + bytes;
  squish_frame_header back;
  ASSERT_TRUE(decode_squish_frame(sqd, 0x85, back));
  EXPECT_EQ(back.id, squish_frame_id);
  EXPECT_EQ(back.next_frame, f.next_frame);
  EXPECT_EQ(back.prev_frame, f.prev_frame);
  EXPECT_EQ(back.frame_length, f.frame_length);
  EXPECT_EQ(back.msg_length, f.msg_length);
  EXPECT_EQ(back.clen, f.clen);
  EXPECT_EQ(back.frame_type, f.frame_type);
  EXPECT_EQ(back.rsvd, f.rsvd);
  EXPECT_FALSE(decode_squish_frame(sqd, 0x86, back));  // one byte short
  EXPECT_FALSE(decode_squish_frame(sqd, static_cast<std::uint32_t>(sqd.size()), back));
  // Adding the 28-byte header size to 0xFFFFFFFF in 32 bits gives 27, which looks as if it were
  // inside the 161-byte string. The bounds check has to hold without that wrap.
  EXPECT_FALSE(decode_squish_frame(sqd, 0xFFFFFFFF, back));
}

TEST(SquishBase, XmsgFieldsAndWhatIsNew) {
  squish_base_plan plan;
  plan.messages.resize(2);
  plan.messages[0].attr = squish_local | squish_uid | 0x80000080;
  plan.messages[0].orig_zone = 0x8001;
  plan.messages[0].orig_net = 0xFF80;
  plan.messages[0].orig_node = 0x80;
  plan.messages[0].orig_point = 0x1C8;
  plan.messages[0].umsgid = 0x80818283;
  // The 36-byte field is filled completely, so the decoder must stop at the field's width and not
  // search for a NUL, which would pull the subject into the name.
  plan.messages[1].to = std::string(36, 'T');  // no NUL: the subject follows at once
  plan.messages[1].umsgid = 0x80818284;
  squish_files f = build_squish(plan);
  squish_read_back first = read_squish_message(f, 0, squish_way::by_index);
  squish_read_back second = read_squish_message(f, 1, squish_way::by_index);
  ASSERT_TRUE(first.found && second.found);

  squish_xmsg x;
  ASSERT_TRUE(decode_squish_xmsg(first.xmsg, x));
  EXPECT_EQ(x.attr, squish_local | squish_uid | 0x80000080);
  EXPECT_EQ(x.to, "All");
  EXPECT_EQ(x.orig_zone, 0x8001);
  EXPECT_EQ(x.orig_net, 0xFF80);
  EXPECT_EQ(x.orig_node, 0x80);
  EXPECT_EQ(x.orig_point, 0x1C8);
  EXPECT_EQ(x.umsgid, 0x80818283u);
  ASSERT_TRUE(decode_squish_xmsg(second.xmsg, x));
  EXPECT_EQ(x.to, std::string(36, 'T'));
  // The fixed message header is 238 bytes; 237 must fail as a whole.
  EXPECT_FALSE(decode_squish_xmsg(second.xmsg.substr(0, 237), x));

  struct new_case {
    std::uint32_t attr;
    bool is_new;
  };
  // A message is new when the local bit is set and both the sent and locked bits are clear. Other
  // bits have no say, so 0xFFFFFFFF is not new because it includes sent and locked, and 0 is not
  // new because it lacks local.
  const new_case cases[] = {
      {squish_local, true},
      {squish_local | squish_uid | 0x00010000, true},  // SCANNED is not looked at
      {squish_uid, false},
      {0, false},
      {squish_local | squish_sent, false},
      {squish_local | squish_locked, false},
      {squish_local | squish_sent | squish_locked, false},
      {0xFFFFFFFF, false},
  };
  for (const auto& c : cases) EXPECT_EQ(squish_is_new(c.attr), c.is_new) << std::hex << c.attr;
}

TEST(SquishBase, ToHashKeepsTheTopNibbleAndRunsOnPastA36ByteName) {
  struct hash_case {
    std::string name;
    std::uint32_t hash;
  };
  // Values worked out from the rule by hand, not by this code.
  const hash_case cases[] = {
      {"All", 0x0000682C},
      {"ALL", 0x0000682C},
      {"", 0},
      {"Joe Sysop", 0x577B7A70},
      {"Alexander Sysoperator Longname", 0x5100F8F5},
      {"\xE4\xF6\xFC Nordlicht", 0x7D0EFDF4},  // bytes above 0x7F, not lower-cased
      {std::string("All\0Sysop", 9), 0x0000682C},
  };
  for (const auto& c : cases) EXPECT_EQ(squish_name_hash(c.name), c.hash) << c.name;

  squish_base_plan plan;
  plan.messages.resize(2);
  // With all 36 bytes used there is no NUL to end the name, and squish_to_hash reads on into the
  // subject. Its result must therefore differ from squish_name_hash of the name alone, and
  // changing the subject below would change the expected number.
  plan.messages[0].to = std::string(18, 'A') + std::string(18, 'b');
  plan.messages[0].subject = "Subject";
  squish_files f = build_squish(plan);
  squish_read_back full = read_squish_message(f, 0, squish_way::by_index);
  squish_read_back all = read_squish_message(f, 1, squish_way::by_index);
  EXPECT_EQ(squish_to_hash(full.xmsg), 0x00000BA4u);
  EXPECT_NE(squish_to_hash(full.xmsg), squish_name_hash(plan.messages[0].to));
  EXPECT_EQ(squish_to_hash(all.xmsg), 0x0000682Cu);
  // A message header too short to hold a name hashes to 0 instead of being read past its end.
  EXPECT_EQ(squish_to_hash(""), 0u);
}

TEST(SquishBase, IndexRecordsAndTheirEnd) {
  unsigned char raw[squish_index_record_size];
  encode_squish_index_record({0x10080, 0x80818283, 0x8000682C}, raw);
  std::string sqi(reinterpret_cast<char*>(raw), sizeof raw);
  EXPECT_EQ(get32(sqi, 0), 0x10080u);
  EXPECT_EQ(get32(sqi, 4), 0x80818283u);
  EXPECT_EQ(get32(sqi, 8), 0x8000682Cu);
  // The string now holds one whole record and eleven bytes of a second, 23 bytes in all.
  sqi += sqi.substr(0, 11);
  squish_index_record r;
  ASSERT_TRUE(squish_index_at(sqi, 0, r));
  EXPECT_EQ(r.offset, 0x10080u);
  EXPECT_EQ(r.umsgid, 0x80818283u);
  EXPECT_EQ(r.hash, 0x8000682Cu);
  EXPECT_FALSE(squish_index_at(sqi, 1, r));  // eleven bytes are no record
  // For the largest index, n * 12 + 12 wraps round to 0, which a plain comparison with the
  // string's size would accept. The lookup has to refuse it all the same.
  EXPECT_FALSE(squish_index_at(sqi, static_cast<std::size_t>(-1), r));
}

// The bytes after the message header split at clen: control information first, then text. control
// ends at its first NUL while control_bytes keeps all clen bytes, which a rewrite needs in order
// to copy them exactly. text also ends at its first NUL, and text_nul tells whether there was one.
TEST(SquishBase, BodyTextStopsAtTheFirstNulOfEachPart) {
  std::string xmsg(squish_xmsg_size, 'X');
  struct body_case {
    const char* what;
    std::string after_xmsg;
    std::uint32_t clen;
    bool ok;
    std::string control, control_bytes, text;
    bool text_nul;
  };
  // In the "NUL in clen" case clen is 8: seven bytes of control information and the NUL, so
  // control has 7 bytes, control_bytes has 8, and the text starts after them. A clen of 8 with
  // only seven bytes present is refused, and so is 0xFFFFFFFF, which would wrap if it were added
  // to the header size in 32 bits.
  const body_case cases[] = {
      {"no NUL anywhere", "\x01PID: a\x01TZUTC: 0100Hi\r", 19, true, "\x01PID: a\x01TZUTC: 0100",
       "\x01PID: a\x01TZUTC: 0100", "Hi\r", false},
      {"NUL in clen", std::string("\x01PID: a\0Hi\r", 11), 8, true, "\x01PID: a",
       std::string("\x01PID: a\0", 8), "Hi\r", false},
      {"NUL after the text", std::string("\x01PID: aHi\r\0", 11), 7, true, "\x01PID: a",
       "\x01PID: a", "Hi\r", true},
      {"old text after the NUL", std::string("Hi\r\0Old text\r", 14), 0, true, "", "", "Hi\r",
       true},
      {"no control info", "Hi\r", 0, true, "", "", "Hi\r", false},
      {"no text", "\x01PID: a", 7, true, "\x01PID: a", "\x01PID: a", "", false},
      {"nothing", "", 0, true, "", "", "", false},
      {"clen one past", "\x01PID: a", 8, false, "", "", "", false},
      {"clen 0xFFFFFFFF", "\x01PID: a", 0xFFFFFFFF, false, "", "", "", false},
  };
  for (const auto& c : cases) {
    const std::string bytes = xmsg + c.after_xmsg;  // the views point into it
    squish_body body;
    ASSERT_EQ(decode_squish_body(bytes, c.clen, body), c.ok) << c.what;
    // When the decode is refused, the contents of body are not part of what is tested.
    if (!c.ok) continue;
    EXPECT_EQ(body.xmsg, xmsg) << c.what;
    EXPECT_EQ(body.control, c.control) << c.what;
    EXPECT_EQ(body.control_bytes, c.control_bytes) << c.what;
    EXPECT_EQ(body.text, c.text) << c.what;
    EXPECT_EQ(body.text_nul, c.text_nul) << c.what;
  }
  squish_body body;
  EXPECT_FALSE(decode_squish_body(xmsg.substr(1), 0, body));
}

TEST(SquishBase, FixturesOfEveryKindReadBackWhole) {
  squish_base_plan one;
  one.messages.resize(1);
  one.messages[0].control_nul = true;
  one.messages[0].text_nul = true;
  one.messages[0].slack = 0x10000;
  // Combines a To field without a NUL, a free frame between messages, unused index records after
  // the real ones and extra bytes after the last frame. None of these may count as a fault, so the
  // integrity check has to tolerate them.
  squish_base_plan odd;  // as a kill and a foreign writer leave a base
  odd.messages.resize(2);
  odd.messages[0].to = std::string(36, 'T');
  odd.messages[1].free_before = 0x1C8;
  odd.blank_records = 2;
  odd.tail = 0x85;
  odd.uid = 0x80000000;
  const std::pair<const char*, squish_base_plan> cases[] = {
      {"new", squish_base_plan{}}, {"one", one}, {"mixed", mixed_plan()}, {"odd", odd}};
  for (const auto& [what, plan] : cases) {
    squish_files f = build_squish(plan);
    EXPECT_EQ(check_squish_files(f), squish_fault::none) << what;
    for (std::size_t n = 0; n < plan.messages.size(); ++n) {
      // The three ways start from different places: the index record, begin_frame and last_frame.
      // All must arrive at the frame build_squish recorded for message n, so a wrong link in
      // either direction cannot hide behind a correct index.
      for (squish_way way : {squish_way::by_index, squish_way::forward, squish_way::backward}) {
        squish_read_back back = read_squish_message(f, n, way);
        ASSERT_TRUE(back.found) << what << " " << n;
        EXPECT_EQ(back.frame, f.frames[n]) << what << " " << n;
        EXPECT_EQ(back.text, plan.messages[n].text) << what << " " << n;
        EXPECT_EQ(back.text_nul, plan.messages[n].text_nul) << what << " " << n;
      }
    }
  }
  temp_dir d;
  squish_files mixed = build_squish(mixed_plan());
  // The same base is written once with lower-case and once with upper-case extensions, and
  // read_squish is given only the base name, so it must find either. The frame lists are compared
  // too, since they have to be recovered from the files.
  for (bool upper : {false, true}) {
    std::string base = d / (upper ? "UPPER" : "lower");
    write_squish(base, mixed, upper);
    EXPECT_TRUE(file_exists(base + (upper ? ".SQD" : ".sqd")));
    squish_files back = read_squish(base);
    EXPECT_EQ(back.sqd, mixed.sqd);
    EXPECT_EQ(back.sqi, mixed.sqi);
    EXPECT_EQ(back.frames, mixed.frames);
    EXPECT_EQ(back.free_frames, mixed.free_frames);
  }
}

// Each case damages a fresh copy of a sound base and expects one particular fault. Many kinds of
// damage break several rules at once, so the expected values also fix the order in which the
// checks run; moving a check can change which fault is reported.
TEST(SquishBase, IntegrityCheckNamesTheFirstFault) {
  const squish_files good = build_squish(mixed_plan());
  const std::vector<std::uint32_t>& m = good.frames;
  const std::vector<std::uint32_t>& free = good.free_frames;
  // end_frame, read from offset 120. In this base it equals the size of the .sqd string, so
  // removing a single byte already puts it past the file.
  std::uint32_t end = get32(good.sqd, 120);
  struct damage_case {
    const char* what;
    std::function<void(squish_files&)> damage;
    squish_fault fault;
  };
  // Offsets within a frame are 4 next, 8 previous, 12 frame_length, 16 msg_length, 20 clen and 24
  // type; an index record holds the frame offset at 0 and the UMSGID at 4. The captures of m, free
  // and end refer to the sound base, so they still name the right places after a copy has been
  // damaged. The length 0x41 is one more than the free_after of 0x40, so that frame just crosses
  // end_frame.
  const damage_case cases[] = {
      {"header cut", [](squish_files& f) { f.sqd.resize(255); }, squish_fault::short_header},
      {"counts differ", [](squish_files& f) { put32(f.sqd, 8, 4); }, squish_fault::counts_differ},
      {"len 1024", [](squish_files& f) { put16(f.sqd, 0, 1024); }, squish_fault::header_length},
      {"end_frame past the file", [](squish_files& f) { f.sqd.pop_back(); },
       squish_fault::end_past_file},
      {"index cut", [](squish_files& f) { f.sqi.pop_back(); }, squish_fault::index_too_short},
      {"next into the header", [&](squish_files& f) { put32(f.sqd, m[0] + 4, 0x80); },
       squish_fault::link_past_end},
      {"next at end_frame", [&](squish_files& f) { put32(f.sqd, m[0] + 4, end); },
       squish_fault::link_past_end},
      {"begin_frame 0", [](squish_files& f) { put32(f.sqd, 104, 0); },
       squish_fault::chain_too_short},
      {"frame runs past end_frame", [&](squish_files& f) { put32(f.sqd, free[1] + 12, 0x41); },
       squish_fault::link_past_end},
      {"last frame runs past end_frame",
       [&](squish_files& f) {
         // The file is shortened along with end_frame. Otherwise only the header would change,
         // whereas here the last frame reaches one byte past an end_frame that still matches the
         // file.
         put32(f.sqd, 120, end - 1);
         f.sqd.resize(end - 1);
       },
       squish_fault::link_past_end},
      {"bad frame id", [&](squish_files& f) { f.sqd[m[1] + 3] = '\x7F'; },
       squish_fault::bad_frame_id},
      {"free frame on the message chain", [&](squish_files& f) { put16(f.sqd, m[1] + 24, 1); },
       squish_fault::not_a_message},
      {"compressed frame", [&](squish_files& f) { put16(f.sqd, m[1] + 24, 2); },
       squish_fault::not_a_message},
      {"frame being rewritten", [&](squish_files& f) { put16(f.sqd, m[2] + 24, 3); },
       squish_fault::being_written},
      {"message being added", [](squish_files& f) { put32(f.sqi, 24, 0); },
       squish_fault::being_written},
      {"msg_length past frame_length",
       [&](squish_files& f) { put32(f.sqd, m[1] + 16, get32(f.sqd, m[1] + 12) + 1); },
       squish_fault::message_past_frame},
      {"clen past msg_length",
       [&](squish_files& f) { put32(f.sqd, m[1] + 20, get32(f.sqd, m[1] + 16) - 237); },
       squish_fault::control_past_message},
      {"prev link", [&](squish_files& f) { put32(f.sqd, m[2] + 8, m[0]); },
       squish_fault::prev_link_disagrees},
      {"chain back to the start", [&](squish_files& f) { put32(f.sqd, m[2] + 4, m[0]); },
       squish_fault::chain_too_long},
      {"fewer messages counted",
       [](squish_files& f) {
         // Both counts are lowered together, so the header passes and the fault is found only when
         // the chain goes on to a third message.
         put32(f.sqd, 4, 2);
         put32(f.sqd, 8, 2);
       },
       squish_fault::chain_too_long},
      {"chain cut short", [&](squish_files& f) { put32(f.sqd, m[1] + 4, 0); },
       squish_fault::chain_too_short},
      {"last_frame not the end", [&](squish_files& f) { put32(f.sqd, 108, m[1]); },
       squish_fault::last_frame_not_end},
      {"index names another frame", [&](squish_files& f) { put32(f.sqi, 12, m[2]); },
       squish_fault::index_disagrees},
      {"index records swapped",
       [&](squish_files& f) {
         // Whole records change places, so each one still pairs a frame with its own UMSGID. The
         // order now disagrees with the links and the UMSGIDs descend as well; the disagreement
         // with the links must be reported first.
         std::string first = f.sqi.substr(0, 12);
         f.sqi.replace(0, 12, f.sqi.substr(12, 12));
         f.sqi.replace(12, 12, first);
       },
       squish_fault::index_disagrees},
      {"UMSGIDs equal", [](squish_files& f) { put32(f.sqi, 28, get32(f.sqi, 16)); },
       squish_fault::umsgid_order},
      {"UMSGIDs descend", [](squish_files& f) { put32(f.sqi, 16, 0xFFFFFFFF); },
       squish_fault::umsgid_order},
      {"message on the free chain", [&](squish_files& f) { put32(f.sqd, 112, m[0]); },
       squish_fault::not_free},
      {"free frame of type 0", [&](squish_files& f) { put16(f.sqd, free[1] + 24, 0); },
       squish_fault::not_free},
      {"free prev link", [&](squish_files& f) { put32(f.sqd, free[1] + 8, 0); },
       squish_fault::prev_link_disagrees},
      {"free chain loops", [&](squish_files& f) { put32(f.sqd, free[1] + 4, free[0]); },
       squish_fault::prev_link_disagrees},
      {"last_free_frame not the end", [&](squish_files& f) { put32(f.sqd, 116, free[0]); },
       squish_fault::last_frame_not_end},
      {"no free chain but its end", [](squish_files& f) { put32(f.sqd, 112, 0); },
       squish_fault::last_frame_not_end},
      {"free frame past end_frame", [&](squish_files& f) { put32(f.sqd, 112, end + 1); },
       squish_fault::offset_past_end},
  };
  for (const auto& c : cases) {
    squish_files f = good;
    c.damage(f);
    squish_fault fault = check_squish_files(f);
    EXPECT_EQ(fault, c.fault) << c.what << ": " << squish_fault_text(fault);
    // The faults in the table must have texts more telling than "damaged base".
    EXPECT_STRNE(squish_fault_text(fault), "damaged base") << c.what;
  }
  EXPECT_STREQ(squish_fault_text(squish_fault::link_past_end), "link past the end");
  EXPECT_STREQ(squish_fault_text(squish_fault::index_disagrees), "index disagrees with the links");
  EXPECT_STREQ(squish_fault_text(squish_fault::bad_frame_id), "bad frame id");

  std::uint32_t where;
  squish_files f = good;
  put32(f.sqd, m[2] + 8, m[0]);
  check_squish_base(f.sqd, f.sqi, where);
  // The position reported is that of the frame holding the wrong previous link, not that of the
  // frame the link names.
  EXPECT_EQ(where, m[2]);
}

// Either sign is enough: an index record with offset 0, whatever its other fields hold, or a frame
// whose type is squish_frame_update. Readers use this to tell a base in use from a damaged one.
TEST(SquishBase, MessagesAnotherProgramIsWritingAreSeenAsSuch) {
  squish_frame_header frame;
  EXPECT_FALSE(squish_being_written({0x100, 1, 0}, frame));
  EXPECT_TRUE(squish_being_written({0, 1, 0xFFFFFFFF}, frame));
  frame.frame_type = squish_frame_update;
  EXPECT_TRUE(squish_being_written({0x100, 1, 0}, frame));
}

TEST(SquishBase, NewFrameCopiesTheOldHeaderAndControlInfo) {
  squish_base_plan plan = mixed_plan();
  plan.messages[1].control_nul = true;
  // The old frame gets slack so the test can show that it is not carried over: the new frame's
  // length and its message length must come out equal.
  plan.messages[1].slack = 0x30;
  squish_files f = build_squish(plan);
  squish_read_back old = read_squish_message(f, 1, squish_way::by_index);
  const std::string text = std::string(0x90, 'n') + "\r";
  std::string frame;
  ASSERT_TRUE(squish_new_frame(f.sqd, f.sqi, 1, text, frame));
  squish_frame_header h;
  ASSERT_TRUE(decode_squish_frame(frame, 0, h));
  // The new message is the 238-byte header, the old control bytes including their NUL, and the new
  // text. With 20 control bytes, say, and the 145 bytes of this text that makes 403, and the frame
  // with its 28-byte header takes 431.
  std::uint32_t length = static_cast<std::uint32_t>(238 + old.control_bytes.size() + text.size());
  EXPECT_EQ(h.id, squish_frame_id);
  // The new frame already carries the links of the frame it replaces, so once something points to
  // it, a reader can go on from it in both directions.
  EXPECT_EQ(h.next_frame, f.frames[2]);
  EXPECT_EQ(h.prev_frame, f.frames[0]);
  EXPECT_EQ(h.frame_length, length);
  EXPECT_EQ(h.msg_length, length);
  EXPECT_EQ(h.clen, old.control_bytes.size());
  EXPECT_EQ(h.frame_type, squish_frame_normal);
  EXPECT_EQ(h.rsvd, 0);
  EXPECT_EQ(frame.size(), 28 + length);
  EXPECT_EQ(frame.substr(28, 238), old.xmsg);
  EXPECT_EQ(frame.substr(28 + 238, h.clen), old.control_bytes);
  EXPECT_EQ(frame.substr(28 + 238 + h.clen), text);
}

// A rewrite must be refused when the message or its neighbours do not fit together, since it
// changes the neighbours' links. Both squish_rewrite_writes and squish_new_frame have to refuse,
// so neither can be used to get round the other's checks.
TEST(SquishBase, NoRewriteOfAMessageTheBaseDoesNotHoldSoundly) {
  const squish_files good = build_squish(mixed_plan());
  const std::vector<std::uint32_t>& m = good.frames;
  struct refuse_case {
    const char* what;
    std::function<void(squish_files&)> damage;
    std::size_t n;
  };
  // A refusal is stricter than the header check: frame headers of 32 bytes pass
  // check_squish_header but are not rewritten. With end_frame at 0xFFFFFF00 only 256 bytes of
  // 32-bit offsets remain, fewer than the 28 + 238 a frame needs before any text.
  const refuse_case cases[] = {
      {"past the last", [](squish_files&) {}, 3},
      {"being added", [](squish_files& f) { put32(f.sqi, 12, 0); }, 1},
      {"being rewritten", [&](squish_files& f) { put16(f.sqd, m[1] + 24, 3); }, 1},
      {"free frame", [&](squish_files& f) { put16(f.sqd, m[1] + 24, 1); }, 1},
      {"previous links elsewhere", [&](squish_files& f) { put32(f.sqd, m[0] + 4, m[2]); }, 1},
      {"next links elsewhere", [&](squish_files& f) { put32(f.sqd, m[2] + 8, m[0]); }, 1},
      {"previous is no message", [&](squish_files& f) { f.sqd[m[0]] = 'x'; }, 1},
      {"first but not begin_frame", [&](squish_files& f) { put32(f.sqd, 104, m[1]); }, 0},
      {"last but not last_frame", [&](squish_files& f) { put32(f.sqd, 108, m[1]); }, 2},
      {"counts differ", [](squish_files& f) { put32(f.sqd, 8, 4); }, 0},
      {"index cut", [](squish_files& f) { f.sqi.resize(20); }, 1},
      {"frame header of 32 bytes", [](squish_files& f) { put16(f.sqd, 130, 32); }, 0},
      {"a frame past 4 GiB", [](squish_files& f) { put32(f.sqd, 120, 0xFFFFFF00); }, 0},
  };
  for (const auto& c : cases) {
    squish_files f = good;
    c.damage(f);
    // The list starts with one empty write, so finding it empty afterwards shows that a refusal
    // clears it. A caller that ignored the result would then have nothing stale to apply.
    std::vector<squish_write> writes = {{}};
    std::string frame;
    EXPECT_FALSE(squish_rewrite_writes(f.sqd, f.sqi, c.n, "New\r", writes)) << c.what;
    EXPECT_TRUE(writes.empty()) << c.what;
    EXPECT_FALSE(squish_new_frame(f.sqd, f.sqi, c.n, "New\r", frame)) << c.what;
  }
}

// Damage anywhere in the bytes that lead a reader must never take a decode
// outside the files, and a rewrite of a base that checks sound must leave it
// sound.
TEST(SquishBase, DamagedBasesAreReadOnlyInsideTheirBytes) {
  const squish_files good = build_squish(mixed_plan());
  std::vector<squish_files> variants;
  std::vector<std::size_t> places;
  // The single-byte damage covers the 256 header bytes and the 28 header bytes of each of the five
  // frames, 396 places in all. Text and control bytes are left out because they steer no reader.
  for (std::size_t at = 0; at < squish_base_header_size; ++at) places.push_back(at);
  std::vector<std::uint32_t> frames = good.frames;
  frames.insert(frames.end(), good.free_frames.begin(), good.free_frames.end());
  for (std::uint32_t frame : frames) {
    for (std::size_t at = 0; at < squish_frame_header_size; ++at) places.push_back(frame + at);
  }
  for (std::size_t at : places) {
    // Some of these values equal the byte already there, so part of the variants are undamaged
    // copies. Those, and changes to fields the check does not look at, are the sound bases whose
    // rewrites are tested below.
    for (char value : {'\x00', '\x01', '\x7F', '\x80', '\xFF'}) {
      squish_files f = good;
      f.sqd[at] = value;
      variants.push_back(f);
    }
  }
  for (std::size_t at = 0; at < good.sqi.size(); ++at) {
    for (char value : {'\x00', '\x80', '\xFF'}) {
      squish_files f = good;
      f.sqi[at] = value;
      variants.push_back(f);
    }
  }
  for (std::size_t size = 0; size < good.sqd.size(); size += 7) {
    squish_files f = good;
    f.sqd.resize(size);
    variants.push_back(f);
  }
  for (std::size_t size = 0; size < good.sqi.size(); ++size) {
    squish_files f = good;
    f.sqi.resize(size);
    variants.push_back(f);
  }
  const squish_way ways[] = {squish_way::by_index, squish_way::forward, squish_way::backward};
  for (std::size_t v = 0; v < variants.size(); ++v) {
    const squish_files& f = variants[v];
    bool sound = check_squish_files(f) == squish_fault::none;
    // The base holds three messages, so n = 3 also asks for one past the last.
    for (std::size_t n = 0; n < 4; ++n) {
      // The result is dropped on purpose: a damaged base may read as found or not. What counts is
      // that no read leaves the strings, which shows as a crash or in a run with a memory checker.
      for (squish_way way : ways) read_squish_message(f, n, way);
      std::vector<squish_write> writes;
      // The rewrite is called before sound is looked at, so damaged bases go through it too. Only
      // for a sound base must the result be sound again; a refusal is accepted for either.
      if (!squish_rewrite_writes(f.sqd, f.sqi, n, "New\r", writes) || !sound) continue;
      squish_files after = with_writes(f, writes, writes.size());
      squish_fault fault = check_squish_files(after);
      EXPECT_EQ(fault, squish_fault::none)
          << "variant " << v << ", message " << n << ": " << squish_fault_text(fault);
    }
  }
}

// A kill may stop a rewrite between any two writes: every message must then
// read whole, old or new, by index and along the links both ways, and the
// integrity check must flag exactly the states in which those ways disagree.
TEST(SquishBase, RewriteLeavesEveryCutStateReadable) {
  const squish_way ways[] = {squish_way::by_index, squish_way::forward, squish_way::backward};
  for (const auto& c : squish_cut_cases) {
    for (const std::string& text : squish_cut_texts) {
      const squish_base_plan plan = squish_cut_plan(c.count, c.n, c.free_frames);
      const squish_files before = build_squish(plan);
      std::string label = std::string(c.what) + ", new text of " + std::to_string(text.size());
      std::vector<squish_write> writes;
      ASSERT_TRUE(squish_rewrite_writes(before.sqd, before.sqi, c.n, text, writes)) << label;
      std::uint32_t end = get32(before.sqd, 120);
      ASSERT_FALSE(writes.empty());
      EXPECT_FALSE(writes[0].index);
      EXPECT_EQ(writes[0].offset, end) << label;  // nothing reachable before the header takes it in
      // The reader ends a text at its first NUL, so that is all of the new text a read can give
      // back.
      std::string new_text = text.substr(0, text.find('\0'));
      squish_read_back old = read_squish_message(before, c.n, squish_way::by_index);

      // cut is the number of writes that reached the files, from 0, the untouched base, to all of
      // them. State is rebuilt from before each time, so no cut builds on another.
      for (std::size_t cut = 0; cut <= writes.size(); ++cut) {
        squish_files state = with_writes(before, writes, cut);
        std::string at = label + ", after " + std::to_string(cut) + " writes";
        std::vector<bool> read_new;
        for (std::size_t i = 0; i < c.count; ++i) {
          for (squish_way way : ways) {
            squish_read_back back = read_squish_message(state, i, way);
            ASSERT_TRUE(back.found) << at << ", message " << i;
            // The other messages must read exactly as before at each cut, from their old frames,
            // even while the links next to them are being changed.
            if (i != c.n) {
              EXPECT_EQ(back.frame, before.frames[i]) << at << ", message " << i;
              EXPECT_EQ(back.text, plan.messages[i].text) << at << ", message " << i;
              continue;
            }
            EXPECT_EQ(back.xmsg, old.xmsg) << at;
            EXPECT_EQ(back.control_bytes, old.control_bytes) << at;
            // The new frame is written at the old end_frame, so its offset tells which version a
            // reader reached. Header fields and control bytes are compared before this because
            // they must be the same in both.
            if (back.frame == end) {
              EXPECT_EQ(back.text, new_text) << at;
              read_new.push_back(true);
            } else {
              EXPECT_EQ(back.frame, before.frames[c.n]) << at;
              EXPECT_EQ(back.text, old.text) << at;
              read_new.push_back(false);
            }
          }
        }
        // Compares each answer with the one before it, which is true only if all three ways read
        // the same version. Old by index and forward but new backward gives false, false, true and
        // so no agreement, and the check must then report a fault.
        bool agree = std::equal(read_new.begin() + 1, read_new.end(), read_new.begin());
        squish_fault fault = check_squish_files(state);
        EXPECT_EQ(fault == squish_fault::none, agree) << at << ": " << squish_fault_text(fault);
      }

      squish_files after = with_writes(before, writes, writes.size());
      EXPECT_EQ(check_squish_files(after), squish_fault::none) << label;
      for (squish_way way : ways) {
        EXPECT_EQ(read_squish_message(after, c.n, way).frame, end) << label;
      }
      // The old frame is turned into a free one in place. Its frame_length has to stay, since it
      // states how much room the frame takes, while msg_length and clen become 0.
      squish_frame_header freed;
      ASSERT_TRUE(decode_squish_frame(after.sqd, before.frames[c.n], freed));
      EXPECT_EQ(freed.frame_type, squish_frame_free) << label;
      EXPECT_EQ(freed.msg_length, 0u) << label;
      EXPECT_EQ(freed.clen, 0u) << label;
      EXPECT_EQ(freed.frame_length, get32(before.sqd, before.frames[c.n] + 12)) << label;
      std::vector<std::uint32_t> free_chain;
      squish_frame_header frame;
      // The limit of eight frames stops the walk if the chain loops; the comparison with
      // expected_free then fails instead of the test hanging.
      for (std::uint32_t f = get32(after.sqd, 112); f != 0 && free_chain.size() < 8;
           f = frame.next_frame) {
        free_chain.push_back(f);
        ASSERT_TRUE(decode_squish_frame(after.sqd, f, frame));
      }
      // An empty free chain takes the old frame; a longer one is left alone.
      std::vector<std::uint32_t> expected_free = before.free_frames;
      // When other free frames exist, the old frame becomes free by type but joins no chain. The
      // integrity check above has passed on that state, so it must accept a free frame that
      // nothing links to.
      if (expected_free.empty()) expected_free.push_back(before.frames[c.n]);
      EXPECT_EQ(free_chain, expected_free) << label;
      EXPECT_EQ(get32(after.sqd, 116), expected_free.back()) << label;
      // The old frame's bytes past its header stay, the index's other fields too.
      EXPECT_EQ(after.sqd.substr(before.frames[c.n] + 28, freed.frame_length),
                before.sqd.substr(before.frames[c.n] + 28, freed.frame_length))
          << label;
      // Of record n only its first four bytes, the frame offset, may change; its UMSGID and hash
      // and the records after it must be the same as before.
      EXPECT_EQ(after.sqi.substr(c.n * 12 + 4), before.sqi.substr(c.n * 12 + 4)) << label;

      // The rewritten base takes further rewrites, the same message's included.
      squish_files again = after;
      // This goes through all the messages in turn, so frames already moved to the end serve as
      // neighbours and are themselves replaced.
      for (std::size_t i = 0; i < c.count; ++i) {
        ASSERT_TRUE(squish_rewrite_writes(again.sqd, again.sqi, i, "Again\r", writes)) << label;
        again = with_writes(again, writes, writes.size());
        EXPECT_EQ(check_squish_files(again), squish_fault::none) << label << ", then message " << i;
        EXPECT_EQ(read_squish_message(again, i, squish_way::forward).text, "Again\r") << label;
      }
    }
  }
}

}  // namespace

namespace {

// A failed write is undone by putting back, in reverse, the bytes each
// earlier write replaced: every undo is a state the writes passed through,
// and after the last the base is as it was but for bytes past its end.
TEST(SquishBase, EachWriteCarriesTheBytesThatUndoIt) {
  struct undo_case {
    const char* what;
    std::size_t count, n;
    bool free_frames;
    bool rename;
  };
  const undo_case cases[] = {
      {"first", 3, 0, false, false},
      {"middle", 3, 1, true, false},
      {"last", 3, 2, false, true},
      {"alone", 1, 0, true, true},
  };
  for (const auto& c : cases) {
    squish_base_plan plan = squish_plan(c.count);
    // With a free chain present the old frame stays off it, and without one the chain fields in
    // the header change too, so both kinds of write list are undone.
    if (c.free_frames) plan.free_after = 0x100;
    const squish_files before = build_squish(plan);
    const std::string_view sysop = "Jane Sysop";
    std::vector<squish_write> writes;
    // This call reads the base through squish_memory_source rather than from a string, and takes
    // an optional new To name; a null pointer keeps the old one.
    ASSERT_TRUE(squish_rewrite_writes(squish_memory_source(before.sqd), before.sqi, c.n, "New\r",
                                      writes, c.rename ? &sysop : nullptr))
        << c.what;
    for (std::size_t cut = 1; cut <= writes.size(); ++cut) {
      squish_files state = with_writes(before, writes, cut);
      std::vector<squish_write> undo;
      // Walks back from the last write applied to write 1: for cut = 3 it undoes 2, then 1. Write
      // 0 is left out because it only puts the new frame past the old end, where the comparison
      // below does not look and the restored header does not reach.
      for (std::size_t i = cut; i-- > 1;) {
        undo.push_back({writes[i].index, writes[i].offset, writes[i].old_bytes, {}});
      }
      squish_files back = with_writes(state, undo, undo.size());
      EXPECT_EQ(back.sqd.substr(0, before.sqd.size()), before.sqd) << c.what << ", cut " << cut;
      EXPECT_EQ(back.sqi, before.sqi) << c.what << ", cut " << cut;
      std::uint32_t where = 0;
      EXPECT_EQ(check_squish_base(back.sqd, back.sqi, where), squish_fault::none) << c.what;
    }
    squish_files after = with_writes(before, writes, writes.size());
    squish_read_back got = read_squish_message(after, c.n, squish_way::by_index);
    EXPECT_EQ(got.text, "New\r") << c.what;
    squish_index_record record;
    ASSERT_TRUE(squish_index_at(after.sqi, c.n, record));
    squish_xmsg fields;
    ASSERT_TRUE(decode_squish_xmsg(got.xmsg, fields));
    EXPECT_EQ(fields.to, c.rename ? "Jane Sysop" : "All") << c.what;
    // The hash in the index is made from the To name, so a rename has to update both. If only the
    // message header changed, a lookup by hash would miss the message under its new name.
    EXPECT_EQ(record.hash, squish_name_hash(fields.to)) << c.what;
    const std::string old_xmsg = read_squish_message(before, c.n, squish_way::by_index).xmsg;
    // The To field takes bytes 40 to 75 of the message header, 36 in all. A rename may change
    // those and nothing on either side, such as the attributes before it or the subject after it.
    EXPECT_EQ(got.xmsg.substr(0, 40), old_xmsg.substr(0, 40)) << c.what;
    EXPECT_EQ(got.xmsg.substr(76), old_xmsg.substr(76)) << c.what;
  }
}

}  // namespace
