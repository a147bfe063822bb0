#include "config/toss_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_line.h"
#include "config/settings.h"
#include "platform/ascii.h"
#include "platform/dos_file.h"
#include "platform/fatal_exit.h"
#include "platform/text_copy.h"

toss_entry* toss_list = nullptr;
std::int16_t toss_count = 0;

namespace {

constexpr std::size_t system_record_size = 212;
constexpr std::size_t record_path_offset = 4;
constexpr std::size_t area_path_size = 100;

std::size_t list_room = 0;

// Open-addressing index over toss_list (entry numbers, -1 free), so that
// neither the duplicate test nor area_selected walks the whole list.
std::int32_t* index_slots = nullptr;
std::size_t index_size = 0;  // 0 or a power of two

[[noreturn]] void memory_exhausted() {
  fatal_exit(1, "Insufficient memory for updated areas.");
}

std::size_t name_hash(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= static_cast<unsigned char>(upper_ascii(c));
    h *= 16777619u;
  }
  return h;
}

void index_put(std::int32_t entry) {
  std::size_t mask = index_size - 1;
  std::size_t i = name_hash(toss_list[entry].name) & mask;
  while (index_slots[i] >= 0) i = (i + 1) & mask;
  index_slots[i] = entry;
}

// Indexes entry toss_count - 1, growing the index to keep it half empty.
void index_last_entry() {
  std::size_t needed = static_cast<std::size_t>(toss_count) * 2;
  if (needed > index_size) {
    std::size_t size = index_size ? index_size * 2 : 16;
    while (size < needed) size *= 2;
    auto* slots = static_cast<std::int32_t*>(std::malloc(size * sizeof(std::int32_t)));
    if (!slots) memory_exhausted();
    for (std::size_t i = 0; i < size; ++i) slots[i] = -1;
    std::free(index_slots);
    index_slots = slots;
    index_size = size;
    for (std::int32_t e = 0; e < toss_count; ++e) index_put(e);
    return;
  }
  index_put(toss_count - 1);
}

// True when an entry's name equals `name` (ignoring case) and, unless
// `kind` is -1, the entry is of that kind.
bool has_entry(std::string_view name, int kind) {
  if (index_size == 0) return false;
  std::size_t mask = index_size - 1;
  for (std::size_t i = name_hash(name) & mask; index_slots[i] >= 0; i = (i + 1) & mask) {
    const toss_entry& e = toss_list[index_slots[i]];
    if ((kind < 0 || e.kind == kind) && same_letters(e.name, name)) return true;
  }
  return false;
}

enum class record_result { not_opened, short_record, resolved };

// Reads the area record SYSTEM<n>.BBS under default_path. `file_name` gets
// the record file's name, `area_path` the directory it names when resolved.
record_result resolve_area_number(std::string_view number, char (&file_name)[area_path_size],
                                  char (&area_path)[area_path_size]) {
  while (!number.empty() && number.front() == '0') number.remove_prefix(1);
  file_name[0] = '\0';
  if (settings.default_path_too_long) return record_result::not_opened;
  if (!copy_text(file_name, text_of(settings.default_path)) || !append_text(file_name, "SYSTEM") ||
      !append_text(file_name, number) || !append_text(file_name, ".BBS")) {
    return record_result::not_opened;
  }
  dos_file* f = open_file(file_name, "rb");
  if (!f) return record_result::not_opened;
  unsigned char record[system_record_size];
  std::size_t got = read_block(*f, record, sizeof record);
  close_file(f);
  if (got < sizeof record) return record_result::short_record;
  // A path that is not ended within the record, or is too long for the
  // caller's buffer, is never used cut: the record counts as short.
  const char* text = reinterpret_cast<const char*>(record + record_path_offset);
  std::size_t len = strnlen(text, sizeof record - record_path_offset);
  if (len == sizeof record - record_path_offset || len >= area_path_size) {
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

  // The count is 16-bit: end as out of memory rather than let it wrap.
  if (toss_count == INT16_MAX) memory_exhausted();
  if (static_cast<std::size_t>(toss_count) + 1 > list_room) {
    std::size_t room = list_room * 2;
    auto* grown = static_cast<toss_entry*>(std::realloc(toss_list, room * sizeof(toss_entry)));
    if (!grown) memory_exhausted();
    toss_list = grown;
    list_room = room;
  }

  std::string_view stored = name;
  std::int16_t kind = match_tag;
  char file_name[area_path_size];
  char area_path[area_path_size];
  if (name.find_first_of("\\:") != std::string_view::npos) {
    kind = match_path;
  } else if (is_area_number(name)) {
    switch (resolve_area_number(name, file_name, area_path)) {
      case record_result::not_opened:
        return;
      case record_result::short_record:
        stored = text_of(file_name);
        break;
      case record_result::resolved:
        stored = text_of(area_path);
        break;
    }
    kind = match_path;
  }

  auto* text = static_cast<char*>(std::malloc(stored.size() + 1));
  if (!text) memory_exhausted();
  std::memcpy(text, stored.data(), stored.size());
  text[stored.size()] = '\0';
  toss_list[toss_count] = toss_entry{text, kind};
  ++toss_count;
  index_last_entry();
}

}  // namespace

void read_toss_log() {
  release_toss_list();
  dos_file* f = settings.toss_log_path_too_long ? nullptr : open_file(settings.toss_log_path, "rt");
  if (!f) fatal_exit(0, "Exiting, could not find file %s.", settings.toss_log_path);

  toss_list = static_cast<toss_entry*>(std::malloc(sizeof(toss_entry)));
  if (!toss_list) memory_exhausted();
  list_room = 1;

  char buf[config_line_size];
  for (;;) {
    bool end_met = false;
    std::size_t n = read_line(*f, buf, sizeof buf, end_met);
    if (n > 0) take_log_line(std::string_view(buf, strnlen(buf, n)));
    if (end_met || n == 0) break;
  }
  close_file(f);
}

bool is_area_number(std::string_view name) {
  if (name.empty() || name.size() > 2) return false;
  for (char c : name) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
  }
  return true;
}

bool area_selected(char* path, const char* tag) {
  std::string_view token(path, strnlen(path, area_path_size));
  if (is_area_number(token)) {
    char file_name[area_path_size];
    char area_path[area_path_size];
    switch (resolve_area_number(token, file_name, area_path)) {
      case record_result::not_opened: {
        // Printed even when quiet: the area named is skipped.
        std::string_view digits = token;
        while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
        std::printf("Warning! Could not open file %sSYSTEM%.*s.BBS.\n", settings.default_path,
                    static_cast<int>(digits.size()), digits.data());
        return false;
      }
      case record_result::short_record:
        break;
      case record_result::resolved:
        copy_text(path, area_path_size, text_of(area_path));
        break;
    }
  }
  if (!settings.toss_filter) return true;
  if (has_entry(std::string_view(path, strnlen(path, area_path_size)), match_path)) return true;
  return tag && has_entry(tag, match_tag);
}

void release_toss_list() {
  for (std::int16_t i = 0; i < toss_count && toss_list; ++i) std::free(toss_list[i].name);
  std::free(toss_list);
  toss_list = nullptr;
  toss_count = 0;
  list_room = 0;
  std::free(index_slots);
  index_slots = nullptr;
  index_size = 0;
}
