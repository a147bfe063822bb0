// The keyword configuration. Input parts: option words (section mode comes
// from "/K"), then the file. A run either ends with 253 and no address, or
// returns with 1 to 20 addresses whose texts say the same net and node.

#include <cstdio>
#include <cstring>

#include "config/address_table.h"
#include "config/text_config.h"
#include "driver/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_state();
  auto parts = split_parts(data, size, 2);
  apply_options(parts[0]);
  settings.section_mode = parts[0].find("/K") != std::string_view::npos;
  put_file("CONFIG.ZEZ", parts[1]);
  settings.config_path_too_long = 0;  // the path read is always ours
  bool origin_before = settings.origin_enabled;

  int end = run_guarded([] { read_text_config("CONFIG.ZEZ"); });
  if (end != ran_to_end) {
    fuzz_check(end == 253, "read_text_config ended with another code than 253");
    fuzz_check(address_count == 0, "253 although addresses were found");
    return 0;
  }
  fuzz_check(address_count >= 1 && address_count <= max_own_addresses,
             "address count out of range");
  for (int i = 0; i < address_count; ++i) {
    const node_address& a = address_table[i];
    fuzz_check(terminated(a.text), "address text not terminated");
    unsigned zone, net, node, point;
    char extra;
    int n = std::sscanf(a.text, "%u:%u/%u.%u%c", &zone, &net, &node, &point, &extra);
    fuzz_check(n == 3 || n == 4, "address text not zone:net/node[.point]");
    fuzz_check(net == a.net && node == a.node, "address text and fields disagree");
  }
  fuzz_check(terminated(settings.origin_address), "origin_address not terminated");
  fuzz_check(!settings.origin_enabled || origin_before || settings.origin_address[0] != '\0',
             "ORIGIN enabled with an empty address");
  return 0;
}
