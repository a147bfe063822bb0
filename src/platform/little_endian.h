/*
 * Reads and writes 16-bit and 32-bit unsigned values byte by byte, lowest byte first, so neither
 * the host's byte order nor the pointer's alignment matters.
 */
#pragma once
// Little-endian fields of the binary files read from DOS days.

#include <cstdint>

constexpr std::uint16_t read_le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr void write_le16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}

constexpr std::uint32_t read_le32(const unsigned char* p) {
  // Each byte is widened before its shift, since a promoted int could not hold 0x80 << 24.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr void write_le32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
