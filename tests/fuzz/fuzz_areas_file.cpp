// The areas file. Input parts: option words, then the file. The header either
// ends the run with 253 or sets its texts within their fields; next_area then
// delivers tokens (no blank, tab or line end in them) and reaches the end.

#include <cstring>

#include "driver/areas_file.h"
#include "driver/settings.h"
#include "fuzz_support.h"
#include "platform/dos_file.h"

namespace {

bool plain_token(const char* s, std::size_t size, const char* stops) {
  std::size_t n = strnlen(s, size);
  if (n == size || n == 0) return false;
  return std::strcspn(s, stops) == n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_state();
  auto parts = split_parts(data, size, 2);
  apply_options(parts[0]);
  put_file("AREAS.BBS", parts[1]);

  dos_file* areas = open_file("AREAS.BBS", "rt");
  fuzz_check(areas != nullptr, "cannot open the areas file");
  int end = run_guarded([&] { read_areas_header(*areas); });
  if (end != ran_to_end) {
    fuzz_check(end == 253, "read_areas_header ended with another code than 253");
    return 0;
  }
  fuzz_check(terminated(default_origin_text), "default_origin_text not terminated");
  fuzz_check(terminated(sysop_name), "sysop_name not terminated");

  std::size_t calls = 0;
  end = run_guarded([&] {
    area_entry area;
    while (next_area(*areas, area)) {
      fuzz_check(++calls <= parts[1].size(), "next_area delivers more areas than lines");
      fuzz_check(plain_token(area.report_name, sizeof area.report_name, " \t\n"),
                 "report name is not one token");
      fuzz_check(strnlen(area.area_path, sizeof area.area_path) < sizeof area.area_path &&
                     area.area_path[0] != '\0',
                 "area path empty or not terminated");
    }
  });
  fuzz_check(end == ran_to_end, "next_area ended the run");
  close_file(areas);
  return 0;
}
