// The area scan. Input parts: option words (only /Z and /Q count), the
// area's 1.MSG (a first "+" marks it present, the rest is its bytes), and
// message names, one per line ("#N" adds N numbered ones, up to 120). Every name is an
// own message that a rewrite changes, so afterwards exactly the messages
// numbered above the high-water mark must have been rewritten (none when the
// quick check finds no next message), each counted as handed over, and a
// listing of the area must hold every name.

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/address_table.h"
#include "config/settings.h"
#include "fuzz_support.h"
#include "message/base_scan.h"
#include "message/msg_area.h"
#include "message/msg_listing.h"
#include "message_model.h"
#include "platform/text_copy.h"

namespace {

std::vector<std::string> made;  // the files of the last input, under AREA/

const std::string& own_message() {
  static const std::string m = [] {
    std::string h(190, '\0');
    h[168] = 17;              // origin node 17
    h[172] = 14, h[173] = 1;  // origin net 270
    return h + "Hello.\r---\r * Origin: Old (2:270/17)\rSEEN-BY: 270/17\r" + '\0';
  }();
  return m;
}

const std::string& own_rewritten() {
  static const std::string r = [] {
    model_inputs in{};
    in.tear_guard = in.sign_tear = true;
    in.tear_text = "Opus 1.03b";
    in.addresses.push_back({270, 17, "2:270/17"});
    return model_rewrite(own_message(), in);
  }();
  return r;
}

std::uint16_t number_of(const std::string& name) {
  std::size_t i = 0;
  while (i < name.size() && (name[i] == ' ' || name[i] == '\t')) ++i;
  bool negative = i < name.size() && name[i] == '-';
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) ++i;
  unsigned value = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
    value = (value * 10 + (name[i] - '0')) % 65536;
  return static_cast<std::uint16_t>(negative ? (65536 - value) % 65536 : value);
}

// An 8.3 name with the extension MSG in the line's own case, or "".
std::string file_name_from(std::string_view line) {
  static const std::string allowed =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+-_ ";
  std::string base;
  for (char c : line.substr(0, 8))
    if (allowed.find(c) != std::string::npos) base += c;
  if (base.empty()) return "";
  bool lower = line.size() > 8 && (line[8] & 1);
  return base + (lower ? ".msg" : ".MSG");
}

bool taken(const std::vector<std::string>& names, const std::string& name) {
  for (const auto& n : names)
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_state();
  auto parts = split_parts(data, size, 3);
  run_context ctx;
  apply_options(settings, parts[0]);
  ctx.settings.quick_check = settings.quick_check;
  ctx.settings.quiet = settings.quiet;
  add_own_address(ctx.addresses, "2:270/17", 270, 17);

  ::mkdir("AREA", 0755);
  for (const auto& name : made) remove_file("AREA/" + name);
  made.clear();
  bool mark_file = !parts[1].empty() && parts[1][0] == '+';
  if (mark_file) {
    made.push_back("1.MSG");
    put_file("AREA/1.MSG", parts[1].substr(1));
  }
  std::string_view lines = parts[2];
  for (std::size_t at = 0; at < lines.size() && made.size() < 160;) {
    std::size_t end = std::min(lines.find('\n', at), lines.size());
    std::string_view line = lines.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> names;
    if (!line.empty() && line[0] == '#') {
      int count = std::atoi(std::string(line.substr(1, 3)).c_str());
      for (int n = 2; n < 2 + std::min(count, 120); ++n)
        names.push_back(std::to_string(n) + ".MSG");
    } else {
      names.push_back(file_name_from(line));
    }
    for (const auto& name : names) {
      if (name.empty() || taken(made, name) || strcasecmp(name.c_str(), "1.MSG") == 0) continue;
      made.push_back(name);
      put_file("AREA/" + name, own_message());
    }
  }

  // The mark as 1.MSG gives it: the signed word at 184, when above 0.
  std::uint16_t mark = 1;
  if (mark_file && parts[1].size() - 1 >= 186) {
    auto word = static_cast<std::int16_t>(static_cast<unsigned char>(parts[1][185]) |
                                          (static_cast<unsigned char>(parts[1][186]) << 8));
    if (word > 0) mark = static_cast<std::uint16_t>(word);
  }
  bool scanned = !ctx.settings.quick_check || taken(made, std::to_string(mark + 1u) + ".MSG");

  start_area(ctx, "AREA", "AREA\\");
  int end = run_guarded([&ctx] { scan_base(ctx, msg_base); });
  fuzz_check(end == ran_to_end, "the scan of the area ended the run");
  fuzz_check(ctx.tally.areas_processed == (scanned ? 1 : 0), "the area was listed or not wrongly");
  if (scanned) {
    message_listing listing;
    fuzz_check(list_messages("AREA\\*.MSG", listing), "the listing ran out of memory");
    fuzz_check(listing.names.size() == made.size(), "message count differs");
    std::vector<std::string> listed;
    for (const message_name& name : listing.names) {
      fuzz_check(strnlen(name.data(), name.size()) < name.size(), "list entry not terminated");
      listed.push_back(name.data());
    }
    std::vector<std::string> want = made;
    std::sort(listed.begin(), listed.end());
    std::sort(want.begin(), want.end());
    fuzz_check(listed == want, "the list holds other names than the area");
  }
  bool any_new = false;
  std::int32_t handed = 0;
  for (const auto& name : made) {
    if (name == "1.MSG") continue;
    bool is_new = scanned && number_of(name) > mark;
    any_new = any_new || is_new;
    handed += is_new ? 1 : 0;
    fuzz_check(get_file("AREA/" + name) == (is_new ? own_rewritten() : own_message()),
               is_new ? "a new message was not rewritten" : "an old message was rewritten");
  }
  fuzz_check(ctx.tally.messages_above_mark == handed, "other messages were handed over");
  fuzz_check(ctx.area.changed == any_new, "the area's changed mark differs");
  return 0;
}
