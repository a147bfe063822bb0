// The toss log and area selection. Input parts: option words, the toss log,
// areas-file lines ("path tag"), then SYSTEM1F.BBS and SYSTEM.BBS (a first
// byte marks each as present). The toss list must be the one a model of the
// log gives; each line's answer must follow from it: by path or by tag, with
// an area number resolved through its SYSTEM<n>.BBS record first.

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/toss_log.h"
#include "driver/paths.h"
#include "fuzz_support.h"
#include "platform/text_copy.h"

namespace {

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One or two hex digits, such as "7" or "1F". A tag that looks like this, "AB" for example, is
// taken as a number as well.
bool area_number(std::string_view s) {
  return (s.size() == 1 || s.size() == 2) && hex_digit(s[0]) && hex_digit(s.back());
}

// An entry is compared only with the value of its own kind, without regard to case. With a null
// tag, tag entries match nothing.
bool listed(const toss_list_record& list, const char* path, const char* tag) {
  for (const toss_entry& e : list.names) {
    if (e.kind == match_path && strcasecmp(e.name.c_str(), path) == 0) return true;
    if (e.kind == match_tag && tag && strcasecmp(e.name.c_str(), tag) == 0) return true;
  }
  return false;
}

// The record file an area number names in the current directory, when it is
// one of the two written.
const std::string* record_for(std::string_view number, const std::string& r1f,
                              const std::string& r0, bool r1f_there, bool r0_there) {
  // Leading zeros do not count, so "0" and "00" both leave an empty rest and mean SYSTEM.BBS. "1f"
  // means SYSTEM1F.BBS, and a number such as "7" has no record, because the target writes no file
  // for it.
  std::string rest(number.substr(number.find_first_not_of('0') == std::string_view::npos
                                     ? number.size()
                                     : number.find_first_not_of('0')));
  if (rest.empty()) return r0_there ? &r0 : nullptr;
  if (strcasecmp(rest.c_str(), "1F") == 0) return r1f_there ? &r1f : nullptr;
  return nullptr;
}

struct model_entry {
  std::string name;
  std::int16_t kind;
};

bool same_name(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The toss list a log gives, with the two record files as written (only
// known when default_path is empty).
std::vector<model_entry> model_toss_list(std::string_view log, const std::string& r1f,
                                         const std::string& r0, bool r1f_there, bool r0_there) {
  // The log ends at 0x1A, and a CR before a LF is dropped.
  std::string text;
  for (std::size_t i = 0; i < log.size() && log[i] != 0x1A; ++i) {
    if (log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n') continue;
    text += log[i];
  }
  std::vector<model_entry> list;
  std::size_t at = 0;
  while (at < text.size()) {
    std::string piece;
    // A line longer than 131 characters goes on as a new line, so its remainder can add a name of
    // its own.
    while (piece.size() < 131 && at < text.size()) {
      piece += text[at++];
      if (piece.back() == '\n') break;
    }
    std::string line(piece.c_str());
    // The name has to start in the first column: a line that begins with a blank gives an empty
    // name and is skipped.
    std::string name = line.substr(0, line.find_first_of(" \t\r\n\x1a"));
    if (name.empty()) continue;
    bool listed = false;
    // The name is compared as the log spells it, before a number is resolved. A number given twice
    // can therefore add the path from its record twice, since the list holds that path and not the
    // number.
    for (const auto& e : list) listed = listed || same_name(e.name, name);
    if (listed) continue;
    // Tested before the number and the tag, so a name with a backslash, colon or slash is a path
    // in any case.
    if (name.find_first_of("\\:/") != std::string::npos) {
      list.push_back({name, match_path});
    } else if (area_number(name)) {
      const std::string* record = record_for(name, r1f, r0, r1f_there, r0_there);
      // A number without its record adds nothing to the list.
      if (!record) continue;
      // For "0" the search finds nothing and min() turns that into the length, leaving an empty
      // rest and the name "SYSTEM.BBS".
      std::string rest = name.substr(std::min(name.find_first_not_of('0'), name.size()));
      // The path field starts at byte 4 and is 208 bytes long, hence 212. A length below 100 also
      // proves that a NUL was found in it. A shorter record or a longer path puts the record
      // file's own name on the list instead.
      if (record->size() >= 212 && strnlen(record->data() + 4, 208) < 100) {
        list.push_back({std::string(record->data() + 4), match_path});
      } else {
        list.push_back({"SYSTEM" + rest + ".BBS", match_path});
      }
    } else {
      list.push_back({name, match_tag});
    }
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_state();
  auto parts = split_parts(data, size, 5);
  apply_options(settings, parts[0]);
  apply_path_defaults(settings);
  toss_list_record toss;
  std::string r1f(parts[3]), r0(parts[4]);
  // Presence is noted before the marker byte is cut off, because a part of just that byte stands
  // for a file that exists and is empty.
  bool r1f_there = !r1f.empty(), r0_there = !r0.empty();
  // The scratch directory is kept between inputs, so the record files of the previous one have to
  // go first.
  remove_file("SYSTEM1F.BBS");
  remove_file("SYSTEM.BBS");
  if (r1f_there) put_file("SYSTEM1F.BBS", r1f.substr(1));
  if (r0_there) put_file("SYSTEM.BBS", r0.substr(1));
  // From here the strings hold the same bytes as the files, which the model relies on for its
  // offsets.
  if (r1f_there) r1f.erase(0, 1);
  if (r0_there) r0.erase(0, 1);

  // Without the filter the log is not read and the list stays empty. The lines below then expect
  // each area to be selected, except a number without its record.
  if (settings.toss_filter) {
    settings.toss_log_path = "TOSS.LOG";
    put_file("TOSS.LOG", parts[1]);
    int end = run_guarded([&] { read_toss_log(settings, toss); });
    fuzz_check(end == ran_to_end, "read_toss_log ended the run on a readable log");
    for (const toss_entry& e : toss.names) {
      fuzz_check(e.kind == match_path || e.kind == match_tag, "bad kind");
    }
    // With another default path the records would be looked up in a directory whose contents the
    // model does not know.
    if (settings.default_path.empty()) {
      auto want = model_toss_list(parts[1], r1f, r0, r1f_there, r0_there);
      fuzz_check(toss.names.size() == want.size(), "toss list length differs from the model");
      for (std::size_t i = 0; i < toss.names.size(); ++i) {
        fuzz_check(want[i].name == toss.names[i].name && want[i].kind == toss.names[i].kind,
                   "toss entry differs from the model");
      }
    }
  }

  std::string_view lines = parts[2];
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string_view::npos) end = lines.size();
    std::string line(lines.substr(at, end - at));
    at = end + 1;
    std::string word = line.substr(0, line.find(' '));
    word = word.substr(0, word.find('\0'));
    // Longer words are left out, as the check below wants paths under 100 characters.
    if (word.empty() || word.size() > 99) continue;
    std::string tag_text;
    bool has_tag = line.find(' ') != std::string::npos;
    // The tag is the rest of the line after the first space, up to a NUL, so it may contain
    // spaces. A line ending in that space has an empty tag, while one without a space passes null.
    if (has_tag) tag_text = std::string(line.substr(line.find(' ') + 1).c_str());

    // A copy, because area_selected() may replace a number by the path from its record.
    std::string path = word;
    const char* tag = has_tag ? tag_text.c_str() : nullptr;
    bool chosen = false;
    int stop = run_guarded(
        [&] { chosen = area_selected(settings, toss, path, tag) == area_choice::selected; });
    fuzz_check(stop == ran_to_end, "area_selected ended the run");
    fuzz_check(path.size() < 100, "area path longer than a path");

    std::string expected_path = word;
    bool missing = false;
    if (area_number(word) && !settings.default_path.empty()) {
      // Under another directory the record may or may not be there.
      continue;
    }
    if (area_number(word)) {
      const std::string* record = record_for(word, r1f, r0, r1f_there, r0_there);
      if (!record) {
        // Such an area must be refused even with the filter off, and nothing is expected of its
        // path.
        missing = true;
      } else if (record->size() >= 212 && strnlen(record->data() + 4, 208) < 100) {
        expected_path = std::string(record->data() + 4);
      }
    }
    if (missing) {
      fuzz_check(!chosen, "an area number without its record was selected");
    } else {
      fuzz_check(path == expected_path, "area path differs from the record's");
      // The list is searched with the path as it stands after the call, so a number is matched
      // through its resolved path.
      fuzz_check(chosen == (!settings.toss_filter || listed(toss, path.c_str(), tag)),
                 "area_selected disagrees with the toss list");
    }
  }
  return 0;
}
