#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

namespace {

DIR* search_dir = nullptr;
// search_dir is a held directory's listing, which the search does not close.
bool search_held = false;
wildcard search_pattern;
std::string search_host_dir;
char found_name[13];
bool failed = false;
// The directory's own entry said the last name found is a regular file.
bool found_plain = false;

// The host directory as the hint shows it, without its closing '/'.
std::string shown_dir(const std::string& host_dir) {
  if (host_dir.empty()) return ".";
  if (host_dir.size() > 1 && host_dir.back() == '/') return host_dir.substr(0, host_dir.size() - 1);
  return host_dir;
}

void end_search() {
  if (search_held) {
    end_held_listing();
  } else if (search_dir) {
    closedir(search_dir);
  }
  search_dir = nullptr;
  search_held = false;
}

bool is_short_name(std::string_view name) {
  if (name.empty() || name.size() > 12) return false;
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return name.size() <= 8;
  if (name.find('.', dot + 1) != std::string_view::npos) return false;
  return dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3;
}

// One blank-padded field of the 11-character image; in a pattern '*' fills
// the rest of its field with '?'.
void fill_field(std::string_view part, char* field, std::size_t width, bool pattern) {
  for (std::size_t i = 0; i < part.size() && i < width; ++i) {
    if (pattern && part[i] == '*') {
      std::memset(field + i, '?', width - i);
      return;
    }
    field[i] = upper_ascii(part[i]);
  }
}

void fcb_image(std::string_view s, char (&image)[11], bool pattern) {
  std::memset(image, ' ', sizeof image);
  std::size_t dot = s.find('.');
  fill_field(s.substr(0, dot), image, 8, pattern);
  if (dot != std::string_view::npos) fill_field(s.substr(dot + 1), image + 8, 3, pattern);
}

// One field of a name against the pattern's: `n` characters, then blanks.
bool field_matches(const char* want, std::size_t width, const char* name, std::size_t n) {
  for (std::size_t i = 0; i < width; ++i) {
    char have = i < n ? upper_ascii(name[i]) : ' ';
    if (want[i] != '?' && want[i] != have) return false;
  }
  return true;
}

// One check only where the entry does not tell: a link is followed, and an
// unknown type that turns out to be no link counts as told.
bool is_regular(const dirent& e) {
  found_plain = e.d_type == DT_REG;
  if (found_plain) return true;
  if (e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return false;
  struct stat st;
  int dir = dirfd(search_dir);
  if (e.d_type == DT_UNKNOWN) {
    if (fstatat(dir, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    found_plain = S_ISREG(st.st_mode);
    if (!S_ISLNK(st.st_mode)) return found_plain;
  }
  return fstatat(dir, e.d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

wildcard make_wildcard(std::string_view pattern) {
  wildcard w;
  fcb_image(pattern, w.image, true);
  w.any_name = std::memcmp(w.image, "????????", 8) == 0;
  w.any_extension = std::memcmp(w.image + 8, "???", 3) == 0;
  return w;
}

bool wildcard_matches(const wildcard& w, std::string_view name) {
  // The name's own image is never built: a listing asks this of every entry.
  std::size_t n = name.size();
  if (n == 0 || n > 12) return false;
  std::size_t base = 0;
  while (base < n && name[base] != '.') ++base;
  if (base == n)
    return n <= 8 && (w.any_name || field_matches(w.image, 8, name.data(), n)) &&
           (w.any_extension || field_matches(w.image + 8, 3, name.data(), 0));
  std::size_t ext = n - base - 1;
  if (base < 1 || base > 8 || ext > 3) return false;
  const char* e = name.data() + base + 1;
  for (std::size_t i = 0; i < ext; ++i)
    if (e[i] == '.') return false;
  return (w.any_name || field_matches(w.image, 8, name.data(), base)) &&
         (w.any_extension || field_matches(w.image + 8, 3, e, ext));
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  return wildcard_matches(make_wildcard(pattern), name);
}

bool search_failed() {
  return failed;
}

directory_state check_directory(std::string_view dos_dir) {
  std::string host_dir;
  std::string_view leaf;
  if (!resolve_host_dir(dos_dir, host_dir, leaf)) {
    bool missing =
        !path_failure.unmapped_drive && path_failure.reason.empty() && path_failure.error == ENOENT;
    return missing ? directory_missing : directory_unreadable;
  }
  // Opening it for reading is what listing it needs, without reading it
  // yet; a read that fails later is the listing's to report. The directory
  // as it is held for opening files in it may already answer that.
  if (held_readable(dos_dir)) return directory_listable;
  int fd = ::open(host_dir.empty() ? "." : host_dir.c_str(),
                  O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    record_host_failure(shown_dir(host_dir), errno);
    return directory_unreadable;
  }
  ::close(fd);
  return directory_listable;
}

const char* find_first(std::string_view pattern, int /*mask*/) {
  end_search();
  failed = false;
  found_plain = false;
  std::string host_dir;
  std::string_view leaf;
  if (!resolve_host_dir(pattern, host_dir, leaf) || leaf.empty()) return nullptr;
  if (leaf.find_first_of("*?") == std::string_view::npos) {
    // A single name: a direct lookup, however large the directory.
    std::string found;
    if (!find_path_entry(pattern, regular_entry, found)) return nullptr;
    if (found[0] == '.' || !is_short_name(found)) return nullptr;
    copy_text(found_name, found);
    return found_name;
  }
  search_pattern = make_wildcard(leaf);
  search_dir = start_held_listing(pattern);
  search_held = search_dir != nullptr;
  if (!search_dir) search_dir = opendir(host_dir.empty() ? "." : host_dir.c_str());
  if (!search_dir) {
    failed = true;
    record_host_failure(shown_dir(host_dir), errno);
    return nullptr;
  }
  search_host_dir = host_dir;
  return find_next();
}

bool found_listed_regular() {
  return found_plain;
}

const char* find_next() {
  if (!search_dir) return nullptr;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(search_dir);
    if (!e) break;
    std::string_view name(e->d_name);
    if (name[0] == '.' || !wildcard_matches(search_pattern, name) || !is_regular(*e)) continue;
    copy_text(found_name, name);
    return found_name;
  }
  if (errno != 0) {
    // Not the last name: a listing cut short is no listing.
    failed = true;
    record_host_failure(shown_dir(search_host_dir), errno);
  }
  end_search();
  return nullptr;
}
