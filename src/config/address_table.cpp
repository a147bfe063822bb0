#include "config/address_table.h"

#include "platform/text_copy.h"

node_address address_table[max_own_addresses];
std::int16_t address_count = 0;

bool add_own_address(std::string_view text, std::uint16_t net, std::uint16_t node) {
  if (address_count < 0 || address_count >= max_own_addresses) return false;
  node_address& entry = address_table[address_count];
  // An address text is never cut: one that does not fit is not stored.
  if (text.size() >= sizeof entry.text) return false;
  copy_text(entry.text, text);
  entry.net = net;
  entry.node = node;
  ++address_count;
  return true;
}

int find_own_address(std::uint16_t net, std::uint16_t node) {
  for (int i = 0; i < address_count && i < max_own_addresses; ++i) {
    if (address_table[i].net == net && address_table[i].node == node) return i;
  }
  return -1;
}
