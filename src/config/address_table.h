#pragma once
// This system's own network addresses.

#include <cstdint>
#include <string_view>

constexpr int max_own_addresses = 20;

struct node_address {
  std::uint16_t node;
  std::uint16_t net;
  char text[24];  // "zone:net/node[.point]"; room for the longest the parser builds
};

struct own_address_record {
  node_address table[max_own_addresses] = {};
  std::int16_t count = 0;  // entries in use, from the first
};

// Stores an entry at position own.count and counts it. Returns false,
// storing nothing, when the table is full or the text does not fit.
bool add_own_address(own_address_record& own, std::string_view text, std::uint16_t net,
                     std::uint16_t node);

// Index of the first entry of `own` with this net and node, or -1.
int find_own_address(const own_address_record& own, std::uint16_t net, std::uint16_t node);
