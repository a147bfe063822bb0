#include "config/param_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "config/address_table.h"
#include "driver/fatal_exit.h"
#include "driver/settings.h"
#include "platform/dos_file.h"

namespace {

constexpr std::size_t record_size = 486;
constexpr unsigned expected_version = 14;
constexpr std::size_t zone_offset = 129;
constexpr std::size_t slots_offset = 301;
constexpr int slot_count = 15;

std::uint16_t word_at(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

void read_parameter_file(const char* path) {
  dos_file* f = settings.config_path_too_long ? nullptr : open_file(path, "rb");
  if (!f) fatal_exit(254, "Cannot open configuration file", path);

  // Binary: in text mode a CR LF pair or a 0x1A byte (net 26, say) would
  // shift or cut the record.
  unsigned char record[record_size];
  std::size_t got = read_block(*f, record, record_size);
  if (got < record_size) {
    std::fprintf(stderr, "Error: unexpected end of file (%s).\n", path);
    close_file(f);
    std::exit(250);
  }
  if (record[0] != expected_version) {
    std::fprintf(stderr, "Error: assembly control version mismatch.\nFound %d, should be %d.\n",
                 static_cast<int>(record[0]), static_cast<int>(expected_version));
    close_file(f);
    std::exit(251);
  }

  address_count = 0;
  unsigned zone = word_at(record + zone_offset);
  for (int i = 0; i < slot_count; ++i) {
    const unsigned char* slot = record + slots_offset + 4 * i;
    unsigned node = word_at(slot);
    unsigned net = word_at(slot + 2);
    if (net == 0) continue;
    if (address_count == 0 && !settings.quiet) std::printf("Processing for nodes:\n");
    if (!settings.quiet) std::printf("  %u:%u/%u\n", zone, net, node);
    char text[sizeof address_table[0].text];
    std::snprintf(text, sizeof text, "%u:%u/%u", zone, net, node);  // at most 17 characters
    add_own_address(text, static_cast<std::uint16_t>(net), static_cast<std::uint16_t>(node));
  }
  close_file(f);

  if (address_count == 0) fatal_exit(253, "No valid node addresses found in file", path);
}
