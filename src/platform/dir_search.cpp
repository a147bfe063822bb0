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
std::string search_pattern;
std::string search_host_dir;
char found_name[13];
bool failed = false;

// The host directory as the hint shows it, without its closing '/'.
std::string shown_dir(const std::string& host_dir) {
  if (host_dir.empty()) return ".";
  if (host_dir.size() > 1 && host_dir.back() == '/') return host_dir.substr(0, host_dir.size() - 1);
  return host_dir;
}

void end_search() {
  if (search_dir) closedir(search_dir);
  search_dir = nullptr;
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

bool is_regular(const dirent& e) {
  if (e.d_type == DT_REG) return true;
  if (e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return false;
  struct stat st;
  return fstatat(dirfd(search_dir), e.d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (!is_short_name(name)) return false;
  char want[11], have[11];
  fcb_image(pattern, want, true);
  fcb_image(name, have, false);
  for (std::size_t i = 0; i < sizeof want; ++i) {
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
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
  // yet; a read that fails later is the listing's to report.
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
  std::string host_dir;
  std::string_view leaf;
  if (!resolve_host_dir(pattern, host_dir, leaf) || leaf.empty()) return nullptr;
  if (leaf.find_first_of("*?") == std::string_view::npos) {
    // A single name: a direct lookup, however large the directory.
    std::string found;
    if (!find_entry(host_dir, leaf, regular_entry, found)) return nullptr;
    if (found[0] == '.' || !is_short_name(found)) return nullptr;
    copy_text(found_name, found);
    return found_name;
  }
  search_pattern.assign(leaf);
  search_dir = opendir(host_dir.empty() ? "." : host_dir.c_str());
  if (!search_dir) {
    failed = true;
    record_host_failure(shown_dir(host_dir), errno);
    return nullptr;
  }
  search_host_dir = host_dir;
  return find_next();
}

const char* find_next() {
  if (!search_dir) return nullptr;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(search_dir);
    if (!e) break;
    std::string_view name(e->d_name);
    if (name[0] == '.' || !wildcard_match(search_pattern, name) || !is_regular(*e)) continue;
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
