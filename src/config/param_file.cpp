/*
 * Loads the own addresses from a fixed-size binary record. The path is checked and opened, one
 * block is read, and its length and version are verified before any slot is decoded. Each kind of
 * failure ends the process with its own code, so a caller that gets control back has at least one
 * address.
 */
#include "config/param_file.h"

#include <cstdint>
#include <cstdio>

#include "config/address_table.h"
#include "config/settings.h"
#include "platform/dos_file.h"
#include "platform/fatal_exit.h"
#include "platform/host_path.h"
#include "platform/little_endian.h"
#include "platform/path_failure.h"

namespace {

constexpr std::size_t record_size = 486;
constexpr unsigned expected_version = 14;
constexpr std::size_t zone_offset = 129;
// Each slot is four bytes, node then net, so the last one ends at 301 + 4 * 15 = 361, inside the
// record.
constexpr std::size_t slots_offset = 301;
constexpr int slot_count = 15;

}  // namespace

void read_parameter_file(const std::string& path, const settings_record& settings,
                         own_address_record& own) {
  // Binary: in text mode a CR LF pair or a 0x1A byte (net 26, say) would
  // shift or cut the record.
  dos_file* f =
      path_usable(settings, path, !settings.config_path_given) ? open_file(path, "rb") : nullptr;
  if (!f) fatal_path_exit(254, "Cannot open configuration file %s.", path.c_str());

  read_parameter_file_from(*f, path, settings, own);
  close_file(f);
}

void read_parameter_file_from(dos_file& f, const std::string& path, const settings_record& settings,
                              own_address_record& own) {
  unsigned char record[record_size];
  std::size_t got = read_block(f, record, record_size);
  // This test comes before the length test because a failed read also comes back short and would
  // otherwise end with 250.
  if (f.failed) {
    // Not a short file: a later run may read it whole.
    record_file_failure(path, last_file_error);
    fatal_path_exit(3, "Cannot read configuration file %s.", path.c_str());
  }
  if (got < record_size) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "%zu bytes, shorter than the %zu-byte record", got,
                  record_size);
    record_file_failure(path, 0, reason);
    fatal_path_exit(250, "Error: unexpected end of file (%s).", path.c_str());
  }
  if (record[0] != expected_version) {
    record_file_failure(path, 0, "a parameter file of another version");
    fatal_path_exit(251, "Error: assembly control version mismatch.\nFound %d, should be %d.",
                    static_cast<int>(record[0]), static_cast<int>(expected_version));
  }

  // The count must start at zero: it decides below when the heading is printed and whether any
  // address was found.
  own.count = 0;
  unsigned zone = read_le16(record + zone_offset);
  for (int i = 0; i < slot_count; ++i) {
    const unsigned char* slot = record + slots_offset + 4 * i;
    unsigned node = read_le16(slot);
    unsigned net = read_le16(slot + 2);
    // Net 0 marks an unused slot whatever its node holds.
    if (net == 0) continue;
    if (own.count == 0 && !settings.quiet) std::printf("Processing for nodes:\n");
    if (!settings.quiet) std::printf("  %u:%u/%u\n", zone, net, node);
    char text[sizeof own.table[0].text];
    std::snprintf(text, sizeof text, "%u:%u/%u", zone, net, node);  // at most 17 characters
    // The result needs no test: at most 15 entries go into a table of 20, and the text fits its
    // field.
    add_own_address(own, text, static_cast<std::uint16_t>(net), static_cast<std::uint16_t>(node));
  }

  if (own.count == 0) {
    record_file_failure(path, 0, "every address slot is empty");
    fatal_path_exit(253, "No valid node addresses found in file %s.", path.c_str());
  }
}
