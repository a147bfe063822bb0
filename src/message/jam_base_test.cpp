/*
 * Checks the functions that turn JAM bytes into structs and back: base header, message header,
 * subfields, index records, name CRC and address text. Most tests build the bytes in memory, with
 * build_jam, subfield_bytes or le32, then decode them and compare fields, or damage a copy and
 * expect a refusal. Values with bytes of 0x80 and above recur, since those go wrong when a char is
 * read as signed. The tests share no state, so their order does not matter.
 */
#include "message/jam_base.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/little_endian.h"
#include "support/jam_fixture.h"

namespace {

// The length is passed to the string explicitly, because a dword such as 0x494 holds zero bytes
// that would end a C string early.
std::string le32(std::uint32_t v) {
  unsigned char raw[4];
  write_le32(raw, v);
  return std::string(reinterpret_cast<char*>(raw), 4);
}

TEST(JamBase, DwordsAreLittleEndianForValuesOfEverySize) {
  // Bytes of 0x80 and above in any position, as a signed-char reader gets wrong.
  for (std::uint32_t v : {0x0u, 0x7Fu, 0x80u, 0xC8u, 0x494u, 0x10000u, 0x1FF80u, 0x808080u,
                          0x80808080u, 0xFFFFFFFFu}) {
    std::string raw = le32(v);
    // Without the cast, a signed char holding 0xC8 would widen to 0xFFFFFFC8 and not equal 0xC8.
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), v & 0xFF) << v;
    EXPECT_EQ(static_cast<unsigned char>(raw[3]), v >> 24) << v;
    EXPECT_EQ(read_le32(reinterpret_cast<const unsigned char*>(raw.data())), v) << v;
  }
}

TEST(JamBase, BaseHeaderNeedsItsSignatureAndFullSize) {
  jam_base_plan plan;
  plan.base_msg_num = 0x10080;
  plan.mod_counter = 0x80;
  plan.messages.resize(2);
  // One of the two messages is marked deleted, which is why active_msgs is expected to be 1 and
  // not 2.
  plan.messages[1].attribute = jam_deleted;
  jam_files f = build_jam(plan);
  jam_base_header base;
  ASSERT_TRUE(decode_base_header(f.jhr, base));
  EXPECT_EQ(base.base_msg_num, 0x10080u);
  EXPECT_EQ(base.mod_counter, 0x80u);
  EXPECT_EQ(base.active_msgs, 1u);
  EXPECT_EQ(base.password_crc, 0xFFFFFFFFu);

  std::string bad = f.jhr;
  // The fourth signature byte counts too: three matching letters are not enough.
  bad[3] = ' ';
  EXPECT_FALSE(decode_base_header(bad, base));
  EXPECT_FALSE(decode_base_header(f.jhr.substr(0, jam_base_header_size - 1), base));
}

TEST(JamBase, HeaderFieldsAndSubfieldsAtOffsetsPast0x80And0x10000) {
  jam_base_plan plan;
  // The leads push the headers and texts past 64 KiB, so an offset cut to 16 bits, or built from
  // signed bytes, would miss its place.
  plan.header_lead = 0x10000 + 0x85;
  plan.text_lead = 0x10000 + 0x90;
  jam_message_plan m;
  m.attribute = jam_local | 0x01000080;
  m.text = std::string(0x1C8, 'x');
  m.more_subfields = {{2000, std::string(0x90, 'k')}};
  plan.messages = {m, m};
  jam_files f = build_jam(plan);

  jam_header_place place;
  ASSERT_EQ(decode_header_at(f.jhr, f.header_offsets[1], place), jam_header_fault::none);
  EXPECT_EQ(place.offset, f.header_offsets[1]);
  EXPECT_GT(place.offset, 0x10080u);
  EXPECT_EQ(place.header.attribute, 0x01000081u);
  // The second text follows the first: 0x10090 bytes of lead plus 0x1C8 bytes of text give
  // 0x10258.
  EXPECT_EQ(place.header.txt_offset, 0x10090u + 0x1C8u);
  EXPECT_EQ(place.header.txt_len, 0x1C8u);
  EXPECT_EQ(place.header.message_number, 2u);
  EXPECT_GT(place.header.subfield_len, 0x80u);
  std::string_view data;
  ASSERT_TRUE(find_subfield(place.subfields, jam_oaddress, data));
  EXPECT_EQ(data, "2:270/17");
  ASSERT_TRUE(find_subfield(place.subfields, 2000, data));
  EXPECT_EQ(data, std::string(0x90, 'k'));
  EXPECT_FALSE(find_subfield(place.subfields, 4, data));

  // Encoding the decoded header gives its bytes back.
  unsigned char raw[jam_fixed_header_size];
  // The round trip also covers the fixed fields not compared one by one above.
  encode_message_header(place.header, raw);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), sizeof raw),
            f.jhr.substr(place.offset, jam_fixed_header_size));
}

TEST(JamBase, DamagedHeadersAreNamedNotRead) {
  jam_base_plan plan;
  plan.messages.resize(1);
  jam_files f = build_jam(plan);
  std::uint32_t at = f.header_offsets[0];
  // The only message's header comes last in .JHR, so what follows its fixed part is its subfields.
  // One byte more in SubfieldLen therefore already reaches past the file.
  std::size_t subfield_len = f.jhr.size() - at - jam_fixed_header_size;

  struct fault_case {
    const char* what;
    std::string jhr;
    std::uint32_t offset;
    jam_header_fault fault;
  };
  std::string no_signature = f.jhr;
  no_signature[at + 2] = 'N';
  std::string long_subfields = f.jhr;
  long_subfields.replace(at + 8, 4, le32(static_cast<std::uint32_t>(subfield_len + 1)));
  std::string long_subfield = f.jhr;  // the first subfield claims one byte too many
  std::uint32_t first_len = read_le32(reinterpret_cast<const unsigned char*>(f.jhr.data()) + at +
                                      jam_fixed_header_size + 4);
  // The length grows by 0x10000 while SubfieldLen stays as it was, so the subfield runs out of its
  // own block.
  long_subfield.replace(at + jam_fixed_header_size + 4, 4, le32(first_len + 0x10000));
  std::string short_subfields = f.jhr;  // SubfieldLen ends inside a subfield head
  // Four bytes cannot hold a subfield head, which takes eight: the ids, then the length at offset
  // 4.
  short_subfields.replace(at + 8, 4, le32(4));
  std::string huge_subfield = f.jhr;
  // Added to the 8-byte head in 32 bits, this length would wrap to 7 and seem to fit.
  huge_subfield.replace(at + jam_fixed_header_size + 4, 4, le32(0xFFFFFFFF));
  // Each case spoils one thing and leaves the rest valid, so the fault returned can come from that
  // check alone.
  const fault_case cases[] = {
      {"inside the base header", f.jhr, 16, jam_header_fault::outside_file},
      {"past the end", f.jhr, static_cast<std::uint32_t>(f.jhr.size()),
       jam_header_fault::outside_file},
      {"fixed part cut", f.jhr.substr(0, at + 75), at, jam_header_fault::outside_file},
      {"offset 0xFFFFFFFF", f.jhr, 0xFFFFFFFF, jam_header_fault::outside_file},
      {"no signature", no_signature, at, jam_header_fault::wrong_signature},
      {"subfields past the file", long_subfields, at, jam_header_fault::subfields_outside},
      {"subfield too long", long_subfield, at, jam_header_fault::subfield_too_long},
      {"subfield length 0xFFFFFFFF", huge_subfield, at, jam_header_fault::subfield_too_long},
      {"subfield head cut", short_subfields, at, jam_header_fault::subfield_too_long},
  };
  for (const auto& c : cases) {
    jam_header_place place;
    EXPECT_EQ(decode_header_at(c.jhr, c.offset, place), c.fault) << c.what;
  }
}

TEST(JamBase, ReplacingASubfieldKeepsEveryOtherByte) {
  std::string before = subfield_bytes(0, "2:270/17") + subfield_bytes(3, "Sysop") +
                       subfield_bytes(2000, "TZUTC: 0100");
  struct replace_case {
    std::string name;
    std::string subfields;
    std::string expected;
  };
  std::string hi_id = subfield_bytes(3, "Sysop");
  hi_id[2] = '\x07';  // a HiID another tool set
  std::string hi_id_after = subfield_bytes(3, std::string(0x90, 'N'));
  hi_id_after[2] = '\x07';
  // In turn: a longer name, a shorter one, a missing subfield that is added at the end, and a HiID
  // that must survive the new length.
  const replace_case cases[] = {
      {"Joe Sysop", before,
       subfield_bytes(0, "2:270/17") + subfield_bytes(3, "Joe Sysop") +
           subfield_bytes(2000, "TZUTC: 0100")},
      {"Jo", before,
       subfield_bytes(0, "2:270/17") + subfield_bytes(3, "Jo") +
           subfield_bytes(2000, "TZUTC: 0100")},
      {"New", subfield_bytes(0, "1:2/3"), subfield_bytes(0, "1:2/3") + subfield_bytes(3, "New")},
      {std::string(0x90, 'N'), hi_id, hi_id_after},
  };
  for (const auto& c : cases) {
    std::string after = replace_subfield(c.subfields, jam_receivername, c.name);
    EXPECT_EQ(after, c.expected) << c.name;
    EXPECT_TRUE(subfields_valid(after));
    std::string_view data;
    // The last case carries HiID 7 and must still be found, so the lookup goes by the low id.
    ASSERT_TRUE(find_subfield(after, jam_receivername, data));
    EXPECT_EQ(data, c.name);
  }
}

TEST(JamBase, IndexRecordsAndTheirEnd) {
  std::string jdx = le32(0x754FADB6) + le32(0x494) + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + "abc";
  jam_index_record r;
  ASSERT_TRUE(index_record(jdx, 0, r));
  EXPECT_EQ(r.to_crc, 0x754FADB6u);
  EXPECT_EQ(r.hdr_offset, 0x494u);
  // A record that names no message still decodes as true; callers such as count_messages must
  // compare hdr_offset with jam_no_message themselves.
  ASSERT_TRUE(index_record(jdx, 1, r));
  EXPECT_EQ(r.hdr_offset, jam_no_message);
  EXPECT_FALSE(index_record(jdx, 2, r));  // three bytes are no record
  unsigned char raw[jam_index_record_size];
  encode_index_record({0x80818283, 0x10080}, raw);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), 8), le32(0x80818283) + le32(0x10080));
}

// An empty name shows the missing inversion: it gives the start value 0xFFFFFFFF, where the usual
// CRC-32 gives 0. move_header stores this CRC in the index record of a renamed message.
TEST(JamBase, NameCrcIsOfTheLowerCaseNameWithoutFinalInversion) {
  struct crc_case {
    const char* name;
    std::uint32_t crc;
  };
  // Values from the usual CRC-32 of the lower-case name, inverted back.
  const crc_case cases[] = {
      {"", 0xFFFFFFFF},      {"Sysop", 0x754FADB6}, {"SYSOP", 0x754FADB6},
      {"sysop", 0x754FADB6}, {"All", 0xC4E78E22},   {"Joe Sysop", 0x4BC0915C},
  };
  for (const auto& c : cases) EXPECT_EQ(jam_name_crc(c.name), c.crc) << c.name;
}

// Zone, point and domain may be absent and do not affect the result, but a separator with nothing
// after it, a stray blank or a number above 65535 refuses the whole text.
TEST(JamBase, NetAndNodeOfAnAddressText) {
  struct address_case {
    const char* text;
    bool ok;
    std::uint16_t net, node;
  };
  const address_case cases[] = {
      {"2:270/17", true, 270, 17},
      {"2:270/17.5", true, 270, 17},
      {"2:270/17@fidonet", true, 270, 17},
      {"2:270/17.5@fidonet", true, 270, 17},
      {"270/17", true, 270, 17},
      {"0:0/0", true, 0, 0},
      {"1:65535/65535", true, 65535, 65535},
      {"1:65536/1", false, 0, 0},
      {"2:270", false, 0, 0},
      {"2:270/", false, 0, 0},
      {"2:270/17 ", false, 0, 0},
      {" 2:270/17", false, 0, 0},
      {"2:270/17.", false, 0, 0},
      {"2::270/17", false, 0, 0},
      {"", false, 0, 0},
      {"2:270/17x", false, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting from 1 lets the 0:0/0 case prove that both results were written.
    std::uint16_t net = 1, node = 1;
    ASSERT_EQ(parse_net_node(c.text, net, node), c.ok) << c.text;
    // After a refusal the two numbers are left unchecked; sender_index likewise does not use them
    // then.
    if (c.ok) {
      EXPECT_EQ(net, c.net) << c.text;
      EXPECT_EQ(node, c.node) << c.text;
    }
  }
}

}  // namespace
