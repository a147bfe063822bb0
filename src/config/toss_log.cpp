#include "config/toss_log.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "config/config_line.h"
#include "config/settings.h"
#include "platform/ascii.h"
#include "platform/dos_file.h"
#include "platform/failure_kind.h"
#include "platform/fatal_exit.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

std::vector<toss_entry> toss_list;

namespace {

constexpr std::size_t system_record_size = 212;
constexpr std::size_t record_path_offset = 4;
constexpr std::size_t max_names = INT16_MAX;  // what the log's 16-bit count holds

[[noreturn]] void memory_exhausted() {
  fatal_exit(1, "Insufficient memory for updated areas.");
}

struct folded_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    std::uint32_t h = 2166136261u;
    for (char c : s) {
      h ^= static_cast<unsigned char>(upper_ascii(c));
      h *= 16777619u;
    }
    return h;
  }
};

struct folded_equal {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return same_letters(a, b);
  }
};

// Each name of toss_list, ignoring case, with the kinds it is listed under
// (bit 1 << kind), so that neither the duplicate test nor area_selected walks
// the whole list.
std::unordered_map<std::string, unsigned, folded_hash, folded_equal> name_index;

// True when `name` is listed (ignoring case) and, unless `kind` is -1, listed
// as that kind.
bool has_entry(std::string_view name, int kind) {
  auto it = name_index.find(name);
  return it != name_index.end() && (kind < 0 || (it->second & (1u << kind)) != 0);
}

enum class record_result { missing, unreadable, short_record, resolved };

// True when the failed open of `file_name` met a file that is there, or
// could not tell: one it may not open, an I/O error, a directory or another
// kind of file. A name found missing is not; path_failure is kept.
bool record_is_there(const path_text& file_name) {
  if (path_failure.unmapped_drive) return false;
  if (failed_on_existing_file(path_failure.error)) return true;
  path_failure_record failure = path_failure;
  std::string found;
  bool there = find_path_entry(text_of(file_name), any_entry, found);
  path_failure = failure;
  return there;
}

// Reads the area record SYSTEM<n>.BBS under default_path. `file_name` gets
// the record file's name, `area_path` the directory it names when resolved.
record_result resolve_area_number(std::string_view number, path_text& file_name,
                                  path_text& area_path) {
  while (!number.empty() && number.front() == '0') number.remove_prefix(1);
  file_name[0] = '\0';
  if (settings.default_path_too_long) return record_result::missing;
  if (!copy_text(file_name, text_of(settings.default_path)) || !append_text(file_name, "SYSTEM") ||
      !append_text(file_name, number) || !append_text(file_name, ".BBS")) {
    return record_result::missing;
  }
  dos_file* f = open_file(file_name, "rb");
  if (!f) return record_is_there(file_name) ? record_result::unreadable : record_result::missing;
  unsigned char record[system_record_size];
  std::size_t got = read_block(*f, record, sizeof record);
  bool failed = f->failed;
  int error = last_file_error;
  close_file(f);
  if (failed) {
    record_file_failure(text_of(file_name), error);
    return record_result::unreadable;
  }
  if (got < sizeof record) return record_result::short_record;
  // A path that is not ended within the record, or is too long for the
  // caller's buffer, is never used cut: the record counts as short.
  const char* text = reinterpret_cast<const char*>(record + record_path_offset);
  std::size_t len = strnlen(text, sizeof record - record_path_offset);
  if (len == sizeof record - record_path_offset || len >= path_size) {
    return record_result::short_record;
  }
  copy_text(area_path, std::string_view(text, len));
  return record_result::resolved;
}

bool ends_name(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1a';
}

void take_log_line(std::string_view line) {
  std::size_t len = 0;
  while (len < line.size() && !ends_name(line[len])) ++len;
  std::string_view name = line.substr(0, len);
  if (name.empty() || has_entry(name, -1)) return;

  // End as out of memory rather than hold more than the count can.
  if (toss_list.size() == max_names) memory_exhausted();

  std::string_view stored = name;
  std::int16_t kind = match_tag;
  path_text file_name;
  path_text area_path;
  if (name.find_first_of("\\:") != std::string_view::npos) {
    kind = match_path;
  } else if (is_area_number(name)) {
    switch (resolve_area_number(name, file_name, area_path)) {
      case record_result::missing:
        return;
      case record_result::unreadable:
      case record_result::short_record:
        stored = text_of(file_name);
        break;
      case record_result::resolved:
        stored = text_of(area_path);
        break;
    }
    kind = match_path;
  }

  toss_list.push_back(toss_entry{std::string(stored), kind});
  name_index.try_emplace(std::string(stored)).first->second |= 1u << kind;
}

}  // namespace

void read_toss_log() {
  release_toss_list();
  dos_file* f = settings.toss_log_path_too_long ? nullptr : open_file(settings.toss_log_path, "rt");
  if (!f) {
    fatal_path_exit(0, "Exiting, could not find file %s.",
                    failed_path(settings.toss_log_path, settings.toss_log_path_too_long,
                                whole_paths.toss_log_path, false));
  }
  read_toss_log_from(*f);
  close_file(f);
}

void read_toss_log_from(dos_file& f) {
  char buf[config_line_size];
  try {
    for (;;) {
      bool end_met = false;
      std::size_t n = read_line(f, buf, sizeof buf, end_met);
      // A piece cut by a read error may hold half a name: it is not taken.
      if (n > 0 && !f.failed) take_log_line(std::string_view(buf, strnlen(buf, n)));
      if (end_met || n == 0) break;
    }
  } catch (const std::bad_alloc&) {
    memory_exhausted();
  }
  if (f.failed) {
    // The areas named after the failure are unknown; a later run may read
    // the whole log.
    record_file_failure(text_of(settings.toss_log_path), last_file_error);
    fatal_path_exit(3, "Cannot read toss log %s.", settings.toss_log_path);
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

area_choice area_selected(path_text& path, const char* tag) {
  std::string_view token(path, strnlen(path, path_size));
  if (is_area_number(token)) {
    path_text file_name;
    path_text area_path;
    switch (resolve_area_number(token, file_name, area_path)) {
      case record_result::missing: {
        // Printed even when quiet: the area named is skipped.
        std::string_view digits = token;
        while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
        std::printf("Warning! Could not open file %sSYSTEM%.*s.BBS.\n", settings.default_path,
                    static_cast<int>(digits.size()), digits.data());
        return area_choice::skipped;
      }
      case record_result::unreadable:
        copy_text(path, text_of(file_name));
        return area_choice::record_unreadable;
      case record_result::short_record:
        break;
      case record_result::resolved:
        copy_text(path, text_of(area_path));
        break;
    }
  }
  return named_by_toss_log(std::string_view(path, strnlen(path, path_size)), tag)
             ? area_choice::selected
             : area_choice::skipped;
}

bool named_by_toss_log(std::string_view path, const char* tag) {
  if (!settings.toss_filter) return true;
  if (has_entry(path, match_path)) return true;
  return tag && has_entry(tag, match_tag);
}

void release_toss_list() {
  // Swapped with empty ones: clear() would keep the memory.
  std::vector<toss_entry>().swap(toss_list);
  decltype(name_index)().swap(name_index);
}
