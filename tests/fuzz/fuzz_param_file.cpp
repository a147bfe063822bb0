// The binary parameter file. The whole input is the file. Short files end
// with 250, a wrong version with 251, no slot in use with 253; otherwise the
// table holds exactly the slots in use, in slot order, with the file's zone.

#include <cstdio>
#include <string>

#include "config/address_table.h"
#include "config/param_file.h"
#include "config/settings.h"
#include "fuzz_support.h"

namespace {

unsigned word_at(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_state();
  put_file("OPUS.PRM", std::string_view(reinterpret_cast<const char*>(data), size));
  int end = run_guarded([] { read_parameter_file("OPUS.PRM", settings, own_addresses); });

  if (size < 486) {
    fuzz_check(end == 250, "a short parameter file did not end with 250");
    return 0;
  }
  if (data[0] != 14) {
    fuzz_check(end == 251, "a wrong version did not end with 251");
    return 0;
  }
  unsigned zone = word_at(data + 129);
  int used = 0;
  for (int slot = 0; slot < 15; ++slot) {
    unsigned node = word_at(data + 301 + 4 * slot);
    unsigned net = word_at(data + 303 + 4 * slot);
    if (net == 0) continue;
    fuzz_check(end == ran_to_end, "a file with slots in use ended the run");
    fuzz_check(used < own_addresses.count, "a slot in use is missing from the table");
    const node_address& a = own_addresses.table[used];
    char text[32];
    std::snprintf(text, sizeof text, "%u:%u/%u", zone, net, node);
    fuzz_check(a.net == net && a.node == node && std::string(a.text) == text,
               "table entry differs from its slot");
    ++used;
  }
  if (used == 0) {
    fuzz_check(end == 253, "no slot in use did not end with 253");
  } else {
    fuzz_check(own_addresses.count == used, "the table holds more entries than slots in use");
  }
  return 0;
}
