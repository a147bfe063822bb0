#include "config/address_table.h"

#include "platform/text_copy.h"

bool add_own_address(own_address_record& own, std::string_view text, std::uint16_t net,
                     std::uint16_t node) {
  if (own.count < 0 || own.count >= max_own_addresses) return false;
  node_address& entry = own.table[own.count];
  // An address text is never cut: one that does not fit is not stored.
  if (text.size() >= sizeof entry.text) return false;
  copy_text(entry.text, text);
  entry.net = net;
  entry.node = node;
  ++own.count;
  return true;
}

int find_own_address(const own_address_record& own, std::uint16_t net, std::uint16_t node) {
  for (int i = 0; i < own.count && i < max_own_addresses; ++i) {
    if (own.table[i].net == net && own.table[i].node == node) return i;
  }
  return -1;
}
