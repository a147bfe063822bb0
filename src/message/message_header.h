#pragma once
// The 190-byte header of a stored message, integers little-endian on disk.

#include <cstdint>

constexpr int message_header_size = 190;

struct message_header {
  char fromUserName[36];
  char toUserName[36];
  char subject[72];
  char dateTime[20];
  std::uint16_t timesRead;
  std::uint16_t destNode;
  std::uint16_t origNode;
  std::uint16_t cost;
  std::uint16_t origNet;
  std::uint16_t destNet;
  unsigned char fill[8];
  std::uint16_t replyTo;
  std::uint16_t attribute;
  std::uint16_t nextReply;
};

// Fills `header` from the 190 bytes at `raw`, on any host byte order.
void decode_header(const unsigned char* raw, message_header& header);

// Writes `header` as its 190 bytes into `raw`.
void encode_header(const message_header& header, unsigned char* raw);
