#include "config/toss_log.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "config/config_line.h"
#include "config/settings.h"
#include "platform/ascii.h"
#include "platform/diagnostic.h"
#include "platform/dos_file.h"
#include "platform/failure_kind.h"
#include "platform/fatal_exit.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"

std::size_t folded_hash::operator()(std::string_view s) const noexcept {
  std::uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= static_cast<unsigned char>(upper_ascii(c));
    h *= 16777619u;
  }
  return h;
}

bool folded_equal::operator()(std::string_view a, std::string_view b) const noexcept {
  return same_letters(a, b);
}

namespace {

constexpr std::size_t system_record_size = 212;
constexpr std::size_t record_path_offset = 4;
constexpr std::size_t max_names = INT16_MAX;  // what the log's 16-bit count holds

[[noreturn]] void memory_exhausted() {
  fatal_exit(1, "Insufficient memory for updated areas.");
}

// True when `name` is listed (ignoring case) and, unless `kind` is -1, listed
// as that kind.
bool has_entry(const toss_list_record& list, std::string_view name, int kind) {
  auto it = list.index.find(name);
  return it != list.index.end() && (kind < 0 || (it->second & (1u << kind)) != 0);
}

enum class record_result { missing, unreadable, short_record, resolved };

// True when the failed open of `file_name` met a file that is there, or
// could not tell: one it may not open, an I/O error, a directory or another
// kind of file. A name found missing is not; path_failure is kept.
bool record_is_there(const std::string& file_name) {
  if (path_failure.unmapped_drive) return false;
  if (failed_on_existing_file(path_failure.error)) return true;
  path_failure_record failure = path_failure;
  std::string found;
  bool there = find_path_entry(file_name, any_entry, found);
  path_failure = failure;
  return there;
}

// Reads the area record SYSTEM<n>.BBS under the /P directory. `file_name`
// gets the record file's name, `area_path` the directory it names when
// resolved.
record_result resolve_area_number(const settings_record& settings, std::string_view number,
                                  std::string& file_name, std::string& area_path) {
  while (!number.empty() && number.front() == '0') number.remove_prefix(1);
  file_name.clear();
  if (default_path_too_long(settings)) return record_result::missing;
  // Fits a path: the directory is shorter than 50 characters.
  file_name = settings.default_path;
  file_name += "SYSTEM";
  file_name += number;
  file_name += ".BBS";
  dos_file* f = open_file(file_name, "rb");
  if (!f) return record_is_there(file_name) ? record_result::unreadable : record_result::missing;
  unsigned char record[system_record_size];
  std::size_t got = read_block(*f, record, sizeof record);
  bool failed = f->failed;
  int error = last_file_error;
  close_file(f);
  if (failed) {
    record_file_failure(file_name, error);
    return record_result::unreadable;
  }
  if (got < sizeof record) return record_result::short_record;
  // A path that is not ended within the record, or is longer than a path
  // may be, is never used cut: the record counts as short.
  const char* text = reinterpret_cast<const char*>(record + record_path_offset);
  std::size_t len = strnlen(text, sizeof record - record_path_offset);
  if (len == sizeof record - record_path_offset || len >= path_size) {
    return record_result::short_record;
  }
  area_path.assign(text, len);
  return record_result::resolved;
}

bool ends_name(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1a';
}

void take_log_line(const settings_record& settings, toss_list_record& list, std::string_view line) {
  std::size_t len = 0;
  while (len < line.size() && !ends_name(line[len])) ++len;
  std::string_view name = line.substr(0, len);
  if (name.empty() || has_entry(list, name, -1)) return;

  // End as out of memory rather than hold more than the count can.
  if (list.names.size() == max_names) memory_exhausted();

  std::string_view stored = name;
  std::int16_t kind = match_tag;
  std::string file_name;
  std::string area_path;
  if (names_a_path(name)) {
    kind = match_path;
  } else if (is_area_number(name)) {
    switch (resolve_area_number(settings, name, file_name, area_path)) {
      case record_result::missing:
        return;
      case record_result::unreadable:
      case record_result::short_record:
        stored = file_name;
        break;
      case record_result::resolved:
        stored = area_path;
        break;
    }
    kind = match_path;
  }

  list.names.push_back(toss_entry{std::string(stored), kind});
  list.index.try_emplace(std::string(stored)).first->second |= 1u << kind;
}

}  // namespace

void read_toss_log(const settings_record& settings, toss_list_record& list) {
  release_toss_list(list);
  const std::string& path = settings.toss_log_path;
  dos_file* f = path_usable(settings, path, false) ? open_file(path, "rt") : nullptr;
  if (!f) fatal_path_exit(0, "Exiting, could not find file %s.", path.c_str());
  read_toss_log_from(settings, list, *f);
  close_file(f);
}

void read_toss_log_from(const settings_record& settings, toss_list_record& list, dos_file& f) {
  char buf[config_line_size];
  try {
    for (;;) {
      bool end_met = false;
      std::size_t n = read_line(f, buf, sizeof buf, end_met);
      // A piece cut by a read error may hold half a name: it is not taken.
      if (n > 0 && !f.failed) take_log_line(settings, list, std::string_view(buf, strnlen(buf, n)));
      if (end_met || n == 0) break;
    }
  } catch (const std::bad_alloc&) {
    memory_exhausted();
  }
  if (f.failed) {
    // The areas named after the failure are unknown; a later run may read
    // the whole log.
    record_file_failure(settings.toss_log_path, last_file_error);
    fatal_path_exit(3, "Cannot read toss log %s.", settings.toss_log_path.c_str());
  }
}

bool is_area_number(std::string_view name) {
  if (name.empty() || name.size() > 2) return false;
  for (char c : name) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

area_choice area_selected(const settings_record& settings, const toss_list_record& list,
                          std::string& path, const char* tag) {
  if (is_area_number(path)) {
    std::string file_name;
    std::string area_path;
    switch (resolve_area_number(settings, path, file_name, area_path)) {
      case record_result::missing: {
        std::string_view digits = path;
        while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
        std::string_view dir = default_path_as_held(settings);
        // Kept on standard output, even when quiet, as always: the area is
        // skipped. A check keeps standard output for its lines.
        const char* format = "Warning! Could not open file %.*sSYSTEM%.*s.BBS.\n";
        const int dir_size = static_cast<int>(dir.size()),
                  digit_count = static_cast<int>(digits.size());
        if (settings.check) {
          diagnostic(format, dir_size, dir.data(), digit_count, digits.data());
        } else {
          std::printf(format, dir_size, dir.data(), digit_count, digits.data());
        }
        path = file_name;
        return area_choice::record_missing;
      }
      case record_result::unreadable:
        path = file_name;
        return area_choice::record_unreadable;
      case record_result::short_record:
        break;
      case record_result::resolved:
        path = area_path;
        break;
    }
  }
  return named_by_toss_log(settings, list, path, tag) ? area_choice::selected
                                                      : area_choice::skipped;
}

bool named_by_toss_log(const settings_record& settings, const toss_list_record& list,
                       std::string_view path, const char* tag) {
  if (!settings.toss_filter) return true;
  if (has_entry(list, path, match_path)) return true;
  return tag && has_entry(list, tag, match_tag);
}

void release_toss_list(toss_list_record& list) {
  // Swapped with empty ones: clear() would keep the memory.
  std::vector<toss_entry>().swap(list.names);
  decltype(list.index)().swap(list.index);
}
