/*
 * Turns raw header bytes into a message_header and back, field by field at fixed offsets, so
 * neither struct padding nor the host's byte order reaches the stored layout. The two functions
 * mirror each other: an offset or width changed in one must change in the other. Their ranges join
 * without gap or overlap, from byte 0 to the last word at 188 and 189.
 */
#include "message/message_header.h"

#include <cstring>

#include "platform/little_endian.h"

namespace {

std::uint16_t get_word(const unsigned char* raw, int offset) {
  return read_le16(raw + offset);
}

void put_word(unsigned char* raw, int offset, std::uint16_t value) {
  write_le16(raw + offset, value);
}

}  // namespace

// The text fields are copied at full width with no NUL added, so one filled to its last byte comes
// out unterminated.
void decode_header(const unsigned char* raw, message_header& header) {
  std::memcpy(header.fromUserName, raw + 0, 36);
  std::memcpy(header.toUserName, raw + 36, 36);
  std::memcpy(header.subject, raw + 72, 72);
  std::memcpy(header.dateTime, raw + 144, 20);
  header.timesRead = get_word(raw, 164);
  header.destNode = get_word(raw, 166);
  header.origNode = get_word(raw, 168);
  header.cost = get_word(raw, 170);
  header.origNet = get_word(raw, 172);
  header.destNet = get_word(raw, 174);
  std::memcpy(header.fill, raw + 176, 8);
  header.replyTo = get_word(raw, 184);
  header.attribute = get_word(raw, 186);
  header.nextReply = get_word(raw, 188);
}

void encode_header(const message_header& header, unsigned char* raw) {
  std::memcpy(raw + 0, header.fromUserName, 36);
  std::memcpy(raw + 36, header.toUserName, 36);
  std::memcpy(raw + 72, header.subject, 72);
  std::memcpy(raw + 144, header.dateTime, 20);
  put_word(raw, 164, header.timesRead);
  put_word(raw, 166, header.destNode);
  put_word(raw, 168, header.origNode);
  put_word(raw, 170, header.cost);
  put_word(raw, 172, header.origNet);
  put_word(raw, 174, header.destNet);
  std::memcpy(raw + 176, header.fill, 8);
  put_word(raw, 184, header.replyTo);
  put_word(raw, 186, header.attribute);
  put_word(raw, 188, header.nextReply);
}
