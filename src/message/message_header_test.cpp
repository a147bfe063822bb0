/*
 * Checks the header conversion from two sides. The round trip shows that no byte is lost, but
 * would miss two fields swapped in both directions; the second test, with known values at known
 * offsets, catches that.
 */
#include "message/message_header.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"

namespace {

TEST(MessageHeader, RoundTripKeepsEveryByte) {
  unsigned char raw[message_header_size];
  // Steps of 7 modulo 256 (3, 10, 17, ...) do not repeat within 190 bytes, so a skipped or swapped
  // byte shows.
  for (int i = 0; i < message_header_size; ++i) raw[i] = static_cast<unsigned char>(i * 7 + 3);
  message_header header;
  decode_header(raw, header);
  unsigned char again[message_header_size];
  encode_header(header, again);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), sizeof raw),
            std::string(reinterpret_cast<char*>(again), sizeof again));
}

TEST(MessageHeader, FieldsSitAtTheirOffsetsLittleEndian) {
  header_fields fields;
  fields.to = "Sysop";
  fields.orig_net = 0x1234;
  fields.orig_node = 0xFEDC;
  fields.dest_net = 0x0102;
  fields.dest_node = 0x0304;
  fields.reply_to = 0x8001;
  fields.attribute = 0x0180;
  std::string bytes = header_bytes(fields);
  bytes[164] = 0x11;  // timesRead
  // With the low byte at 170 left zero, cost must read 0x2200; the wrong byte order would give
  // 0x0022.
  bytes[171] = 0x22;  // cost, high byte
  bytes[180] = 0x33;  // fill
  bytes[189] = 0x44;  // nextReply, high byte
  message_header header;
  decode_header(reinterpret_cast<const unsigned char*>(bytes.data()), header);
  EXPECT_STREQ(header.fromUserName, "Some One");
  EXPECT_STREQ(header.toUserName, "Sysop");
  EXPECT_STREQ(header.subject, "Test");
  EXPECT_STREQ(header.dateTime, "01 Jan 90  12:00:00");
  EXPECT_EQ(header.timesRead, 0x11);
  EXPECT_EQ(header.origNet, 0x1234);
  EXPECT_EQ(header.origNode, 0xFEDC);
  EXPECT_EQ(header.destNet, 0x0102);
  EXPECT_EQ(header.destNode, 0x0304);
  EXPECT_EQ(header.cost, 0x2200);
  EXPECT_EQ(header.fill[4], 0x33);
  EXPECT_EQ(header.replyTo, 0x8001);
  EXPECT_EQ(header.attribute, 0x0180);
  EXPECT_EQ(header.nextReply, 0x4400);
}

}  // namespace
