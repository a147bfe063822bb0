// vornikal_bench_gen DIR [AREAS [MESSAGES [SEED]]] [--nothing-new] [--no-origin]
// Writes one synthetic base, for looking at or for runs by hand.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base_gen.h"

// Switches may stand anywhere between the positional words, because they leave positional
// untouched. The exit code is 2 when DIR is missing and 1 when generating fails.
int main(int argc, char** argv) {
  base_layout layout;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--nothing-new") == 0) {
      layout.nothing_new = true;
    } else if (std::strcmp(argv[i], "--no-origin") == 0) {
      layout.with_origin = false;
    } else if (positional == 0) {
      layout.dir = argv[i];
      ++positional;
    } else {
      // strtoull yields 0 for a word that does not start with a number, so such a word sets its
      // field to 0 instead of keeping the default. The two counts are narrowed to 32 bits; the
      // seed keeps all 64.
      unsigned long long v = std::strtoull(argv[i], nullptr, 10);
      if (positional == 1) layout.areas = static_cast<std::uint32_t>(v);
      if (positional == 2) layout.messages_per_area = static_cast<std::uint32_t>(v);
      if (positional == 3) layout.seed = v;
      // Words after the third number still count here but match no field, so they are ignored.
      ++positional;
    }
  }
  if (layout.dir.empty()) {
    std::fprintf(stderr,
                 "usage: vornikal_bench_gen DIR [AREAS [MESSAGES [SEED]]] [--nothing-new] "
                 "[--no-origin]\n");
    return 2;
  }
  base_stats stats;
  std::string error;
  if (!generate_base(layout, stats, error)) {
    std::fprintf(stderr, "vornikal_bench_gen: %s\n", error.c_str());
    return 1;
  }
  std::printf("%llu messages (%llu bytes), %llu new, %llu to be rewritten\n",
              static_cast<unsigned long long>(stats.messages),
              static_cast<unsigned long long>(stats.bytes),
              static_cast<unsigned long long>(stats.new_messages),
              static_cast<unsigned long long>(stats.expected_rewrites));
  return 0;
}
