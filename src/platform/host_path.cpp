#include "platform/host_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/ascii.h"
#include "platform/directories.h"
#include "platform/host_calls.h"
#include "platform/host_process.h"
#include "platform/path_failure.h"

// Process-wide: the remembered directories outlive an area; a search spans calls.
directories_record directories;

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool has_drive(std::string_view p) {
  return p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':';
}

// The host directory a DOS path starts from: "" (current directory), "/",
// the drive's directory as the environment gives it, or else the drive
// itself where the host has drive letters; `rest` gets the path without its
// drive.
bool start_dir(std::string_view dos_path, std::string& base, std::string_view& rest) {
  rest = dos_path;
  base.clear();
  if (has_drive(dos_path)) {
    char name[] = "VORNIKAL_DRIVE_X";
    const char letter = upper_ascii(dos_path[0]);
    name[sizeof name - 2] = letter;
    const bool mapped = read_host_env(name, base) && !base.empty();
    if (!mapped && !native_drive_root(letter, base)) {
      record_unmapped_drive(letter);
      return false;
    }
    rest.remove_prefix(2);
  } else if (!dos_path.empty() && is_separator(dos_path[0])) {
    base = "/";
  }
  return true;
}

// The spellings of `name` other than exact, upper and lower that its
// directory holds, in byte order.
template <typename Tried>
std::vector<std::string> listed_spellings(std::string_view host_dir, std::string_view name,
                                          Tried& tried) {
  std::vector<std::string> others;
  listing_owner dir(open_listing(std::string(host_dir).c_str()));
  if (!dir.listing.handle) return others;
  listed_entry e;
  while (next_entry(dir.listing, e)) {
    std::string_view entry(e.name);
    if (same_letters(entry, name) && !tried(entry)) others.emplace_back(entry);
  }
  std::sort(others.begin(), others.end());
  return others;
}

// Few letters (message names): probing every spelling costs less than
// reading a huge directory. Counting up with the first letter as the top
// bit, 0 meaning upper case, gives the spellings in byte order.
template <typename Attempt, typename Tried>
int attempt_every_spelling(const std::string& upper, const std::size_t* letters, std::size_t k,
                           Attempt& attempt, Tried& tried) {
  std::string s;
  for (std::size_t bits = 0; bits < (std::size_t{1} << k); ++bits) {
    s = upper;
    for (std::size_t j = 0; j < k; ++j) {
      if (bits & (std::size_t{1} << (k - 1 - j))) s[letters[j]] = lower_ascii(s[letters[j]]);
    }
    if (tried(s)) continue;
    if (int r = attempt(s)) return r;
  }
  return 0;
}

// Tries the spellings of `name` in host_dir in the documented order until
// `probe` takes one (1) or stops the lookup (-1); 0 when none was taken.
// `found`, when given, gets the spelling taken.
template <typename Probe>
int lookup(std::string_view host_dir, std::string_view name, Probe&& probe, std::string* found) {
  if (name.empty()) return 0;
  // Built in place: a message open then costs no allocation.
  char path[host_path_max];
  if (host_dir.size() + name.size() >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(path, host_dir.data(), host_dir.size());
  char* leaf = path + host_dir.size();
  auto attempt = [&](std::string_view spelling) {
    std::memcpy(leaf, spelling.data(), spelling.size());
    leaf[spelling.size()] = '\0';
    int r = probe(static_cast<const char*>(path));
    if (r > 0 && found) found->assign(spelling);
    return r;
  };
  if (int r = attempt(name)) return r;
  std::string upper(name), lower(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), upper_ascii);
  std::transform(lower.begin(), lower.end(), lower.begin(), lower_ascii);
  if (upper != name) {
    if (int r = attempt(upper)) return r;
  }
  if (lower != name && lower != upper) {
    if (int r = attempt(lower)) return r;
  }
  // Where the first four letters are: more than three make a listing cheaper.
  std::size_t letters[4];
  std::size_t k = 0;
  for (std::size_t i = 0; i < name.size() && k < 4; ++i) {
    if (is_ascii_letter(name[i])) letters[k++] = i;
  }
  if (k < 2) return 0;  // exact, upper and lower were all there is
  auto tried = [&](std::string_view s) { return s == name || s == upper || s == lower; };
  if (k <= 3) return attempt_every_spelling(upper, letters, k, attempt, tried);
  for (const std::string& s : listed_spellings(host_dir, name, tried)) {
    if (int r = attempt(s)) return r;
  }
  return 0;
}

int stat_probe(const char* path, entry_kind kind, dir_handle dir = {}) {
  entry_type type = probe_entry(dir, path, kind != named_entry);
  if (type == entry_type::none) return 0;
  if (kind == directory_entry && type != entry_type::directory) return 0;
  if (kind == regular_entry && type != entry_type::regular) return 0;
  return 1;
}

// Records why `component` is no directory in `base`: the spelling that
// exists but is no directory or could not be looked at, else the name as
// written (it is missing).
void record_component_failure(const std::string& base, std::string_view component) {
  std::string tried;
  int error = ENOENT;
  auto probe = [&](const char* p) {
    entry_type type = probe_entry({}, p, true);
    if (type == entry_type::directory) return 0;
    if (type != entry_type::none) {
      error = ENOTDIR;
    } else if (errno == ENOENT) {
      return 0;
    } else {
      error = errno;
    }
    tried = p;
    return 1;
  };
  if (lookup(base, component, probe, nullptr) < 0) error = errno;
  if (tried.empty()) tried = base + std::string(component);
  record_host_failure(tried, error);
}

// Records why the start directory `base` (ending in '/') is no directory.
void record_base_failure(const std::string& base) {
  int error = probe_entry({}, base.c_str(), true) != entry_type::none ? ENOTDIR : errno;
  record_host_failure(std::string_view(base).substr(0, base.size() - 1), error);
}

void close_held(resolved_dir& r) {
  if (r.listing.handle) {
    close_listing(r.listing);
  } else {
    let_go_dir(r.held);
  }
}

// The directory as written, when every component exists in exactly that
// spelling: one open then stands for the whole walk. None otherwise.
dir_handle hold_as_written(std::string_view start, std::string_view rest, std::string& host_dir,
                           bool& readable) {
  std::string path(start);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  while (!rest.empty()) {
    std::size_t n = 0;
    while (n < rest.size() && !is_separator(rest[n])) ++n;
    if (n > 0) {
      path.append(rest.substr(0, n));
      path.push_back('/');
    }
    rest.remove_prefix(n < rest.size() ? n + 1 : n);
  }
  if (path.empty()) return {};
  dir_handle held = hold_dir(path.c_str(), readable);
  directories.missing_as_written.clear();
  if (held.handle != -1) {
    host_dir = std::move(path);
  } else if (errno == ENOENT) {
    directories.missing_as_written = std::move(path);
  }
  return held;
}

std::string lower_text(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), lower_ascii);
  return lower;
}

bool list_directories(const std::string& host_dir) {
  directory_names& listed = directories.listed;
  listed = directory_names{};
  listing_owner dir(open_listing(host_dir.c_str()));
  if (!dir.listing.handle) return false;
  std::string path = host_dir;
  listed_entry e;
  while (next_entry(dir.listing, e)) {
    std::string_view entry(e.name);
    if (entry == "." || entry == "..") continue;
    bool is_dir = e.type == entry_type::directory;
    if (e.type == entry_type::unknown || e.type == entry_type::link) {
      path.resize(host_dir.size());
      path.append(entry);
      is_dir = stat_probe(path.c_str(), directory_entry) > 0;
    }
    if (is_dir) listed.lower_names.push_back(lower_text(entry));
  }
  std::sort(listed.lower_names.begin(), listed.lower_names.end());
  listed.host_dir = host_dir;
  listed.valid = true;
  return true;
}

bool resolve_uncached(std::string_view start, std::string_view rest, std::string& host_dir) {
  std::string base(start);
  if (!base.empty() && base.back() != '/') base.push_back('/');
  if (!base.empty() && base != "/" && stat_probe(base.c_str(), directory_entry) == 0) {
    record_base_failure(base);
    return false;
  }
  std::string found;
  while (!rest.empty()) {
    std::size_t n = 0;
    while (n < rest.size() && !is_separator(rest[n])) ++n;
    std::string_view component = rest.substr(0, n);
    rest.remove_prefix(n < rest.size() ? n + 1 : n);
    if (component.empty()) continue;
    auto probe = [](const char* p) { return stat_probe(p, directory_entry); };
    if (lookup(base, component, probe, &found) <= 0) {
      record_component_failure(base, component);
      return false;
    }
    base += found;
    base.push_back('/');
  }
  host_dir = std::move(base);
  return true;
}

// The slot for a newly resolved directory, emptied: the oldest one, but
// never the one a search is listing.
resolved_dir& take_slot() {
  constexpr std::size_t slots = sizeof directories.resolved / sizeof directories.resolved[0];
  std::size_t& next = directories.next_slot;
  if (&directories.resolved[next] == directories.listing_in_use) next = (next + 1) % slots;
  resolved_dir& slot = directories.resolved[next];
  next = (next + 1) % slots;
  close_held(slot);
  slot = resolved_dir{};
  return slot;
}

// The resolved directory part of `dos_path`, from the remembered ones when it
// is there; valid until the next resolution. Null when it does not exist, or,
// without `any_spelling`, when it does not exist exactly as written.
resolved_dir* resolve_dir(std::string_view dos_path, std::string_view& leaf,
                          bool any_spelling = true) {
  if (dos_path.find('\0') != std::string_view::npos) {
    record_untried_path("the path holds a NUL character");
    return nullptr;
  }
  std::size_t cut = dos_path.find_last_of("\\/");
  if (cut != std::string_view::npos) {
    ++cut;
  } else {
    cut = has_drive(dos_path) ? 2 : 0;
  }
  std::string_view dir_part = dos_path.substr(0, cut);
  leaf = dos_path.substr(cut);

  std::string base;
  std::string_view rest;
  if (!start_dir(dir_part, base, rest)) return nullptr;
  for (resolved_dir& r : directories.resolved) {
    if (r.used && r.dos_dir == dir_part && r.base == base) return &r;
  }
  std::string host_dir;
  bool readable = false;
  dir_handle held = hold_as_written(base, rest, host_dir, readable);
  bool is_held = held.handle != -1;
  if (!is_held && (!any_spelling || !resolve_uncached(base, rest, host_dir))) return nullptr;
  resolved_dir& slot = take_slot();
  slot.held = held;
  slot.readable = is_held && readable;
  slot.used = true;
  slot.dos_dir.assign(dir_part);
  slot.base.assign(base);
  slot.host_dir = std::move(host_dir);
  return &slot;
}

// Where names in `dir` are opened: `at`, and the bytes of a host path in it
// that it stands for (`skip`). A directory that cannot be held open is
// walked to every time.
void place_of(resolved_dir& dir, dir_handle& at, std::size_t& skip) {
  const std::string& host_dir = dir.host_dir;
  if (dir.held.handle == -1 && !host_dir.empty())
    dir.held = hold_dir(host_dir.c_str(), dir.readable);
  at = host_dir.empty() ? dir_handle{} : dir.held;
  skip = at.handle == -1 ? 0 : host_dir.size();
}

// The resolved directory of `dos_path` and its place for opening names.
// Null when the directory does not exist or the path has no last component
// (errno set).
resolved_dir* open_dir_of(std::string_view dos_path, std::string_view& leaf, dir_handle& at,
                          std::size_t& skip) {
  resolved_dir* dir = resolve_dir(dos_path, leaf);
  if (!dir) {
    errno = ENOENT;
    return nullptr;
  }
  if (leaf.empty()) {
    errno = EISDIR;
    return nullptr;
  }
  place_of(*dir, at, skip);
  return dir;
}

// Creates the file at host `path` (`skip` bytes of it standing for `at`).
// Made new, so that a symbolic link that points nowhere is never followed to
// create its target.
host_file create_file(dir_handle at, const std::string& path, std::size_t skip, open_mode mode) {
  host_file file = open_file_at(at, path.c_str() + skip, mode, open_how::create_new);
  if (!file_is_open(file) && errno == EEXIST) {
    // Made meanwhile by another program, or the dangling link itself.
    file = open_file_at(at, path.c_str() + skip, mode, open_how::existing);
    if (!file_is_open(file) && errno == ENOENT) {
      record_host_reason(path, "a symbolic link that points nowhere; not followed");
      errno = ENOENT;
      return file;
    }
  }
  if (!file_is_open(file)) record_errno_failure(path);
  return file;
}

}  // namespace

bool held_readable(std::string_view dos_dir) {
  std::string_view leaf;
  const resolved_dir* dir = resolve_dir(dos_dir, leaf);
  return dir && leaf.empty() && dir->held.handle != -1 && dir->readable;
}

bool holds_directory_as_written(std::string_view dos_dir) {
  std::string_view leaf;
  return resolve_dir(dos_dir, leaf, false) && leaf.empty();
}

bool resolve_host_dir(std::string_view dos_path, std::string& host_dir, std::string_view& leaf) {
  const resolved_dir* dir = resolve_dir(dos_path, leaf);
  if (!dir) return false;
  host_dir = dir->host_dir;
  return true;
}

bool find_entry(const std::string& host_dir, std::string_view name, entry_kind kind,
                std::string& found) {
  auto probe = [kind](const char* p) { return stat_probe(p, kind); };
  return lookup(host_dir, name, probe, &found) > 0;
}

bool find_path_entry(std::string_view dos_path, entry_kind kind, std::string& found) {
  std::string_view leaf;
  dir_handle at;
  std::size_t skip;
  const resolved_dir* dir = open_dir_of(dos_path, leaf, at, skip);
  if (!dir) return false;
  auto probe = [kind, at, skip](const char* p) { return stat_probe(p + skip, kind, at); };
  return lookup(dir->host_dir, leaf, probe, &found) > 0;
}

bool has_directory(const std::string& host_dir, std::string_view name) {
  // The exact, upper and lower spellings need no listing.
  std::string upper(name), lower = lower_text(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), upper_ascii);
  const std::string spellings[] = {std::string(name), upper, lower};
  for (int i = 0; i < 3; ++i) {
    if ((i > 0 && spellings[i] == spellings[0]) || (i == 2 && spellings[2] == spellings[1]))
      continue;
    std::string path = host_dir + spellings[i];
    const std::string& missing = directories.missing_as_written;
    if (missing.size() == path.size() + 1 && missing.compare(0, path.size(), path) == 0) continue;
    if (stat_probe(path.c_str(), directory_entry) > 0) return true;
  }
  const directory_names& listed = directories.listed;
  if (!(listed.valid && listed.host_dir == host_dir) && !list_directories(host_dir)) return false;
  return std::binary_search(listed.lower_names.begin(), listed.lower_names.end(), lower);
}

bool resolve_host_path(std::string_view dos_path, std::string& host, bool may_create) {
  std::string host_dir;
  std::string_view leaf;
  if (!resolve_host_dir(dos_path, host_dir, leaf)) return false;
  if (leaf.empty()) {
    host = host_dir;
    if (host.empty()) {
      host.push_back('.');
    } else if (host.size() > 1) {
      host.pop_back();
    }
    return true;
  }
  std::string found;
  if (find_entry(host_dir, leaf, any_entry, found)) {
    host = host_dir + found;
    return true;
  }
  if (!may_create) return false;
  host = host_dir;
  host.append(leaf);
  return true;
}

host_file open_exact_host_path(std::string_view dos_path, open_mode mode) {
  std::string_view leaf;
  dir_handle at;
  std::size_t skip;
  resolved_dir* dir = open_dir_of(dos_path, leaf, at, skip);
  if (!dir) return {};
  const std::string& host_dir = dir->host_dir;
  char path[host_path_max];
  if (host_dir.size() + leaf.size() >= sizeof path) {
    errno = ENAMETOOLONG;
    return {};
  }
  std::memcpy(path, host_dir.data(), host_dir.size());
  std::memcpy(path + host_dir.size(), leaf.data(), leaf.size());
  path[host_dir.size() + leaf.size()] = '\0';
  return open_file_at(at, path + skip, mode, open_how::existing_not_link);
}

host_file open_host_path(std::string_view dos_path, open_mode mode) {
  std::string_view leaf;
  resolved_dir* dir = resolve_dir(dos_path, leaf);
  if (!dir) {
    errno = ENOENT;
    return {};
  }
  const std::string& host_dir = dir->host_dir;
  if (leaf.empty()) {
    std::string_view shown = host_dir;
    if (shown.size() > 1) shown.remove_suffix(1);  // its closing '/'
    record_host_failure(shown.empty() ? std::string_view(".") : shown, EISDIR);
    errno = EISDIR;
    return {};
  }
  dir_handle at;
  std::size_t skip;
  place_of(*dir, at, skip);
  // Nothing created first, so that an existing file in another case is
  // found before a new one is made.
  host_file file;
  std::string refused;  // the spelling that failed otherwise than missing
  auto probe = [&file, &refused, mode, at, skip](const char* p) {
    file = open_file_at(at, p + skip, mode, open_how::existing);
    if (file_is_open(file)) return 1;
    if (errno == ENOENT) return 0;
    int error = errno;
    refused = p;
    errno = error;
    return -1;
  };
  int r = lookup(host_dir, leaf, probe, nullptr);
  if (r > 0) return file;
  std::string path = host_dir;
  path.append(leaf);
  if (r < 0) {
    record_errno_failure(refused.empty() ? path : refused);
    return {};
  }
  if (!mode_creates(mode)) {
    record_host_failure(path, ENOENT);
    errno = ENOENT;
    return {};
  }
  return create_file(at, path, skip, mode);
}

void record_file_failure(std::string_view dos_path, int error, std::string_view reason) {
  std::string host;
  if (!resolve_host_path(dos_path, host, true)) host.assign(dos_path);
  if (error != 0 || reason.empty()) {
    record_host_failure(host, error);
  } else {
    record_host_reason(host, reason);
  }
}

dir_listing start_held_listing(std::string_view dos_path) {
  std::string_view leaf;
  resolved_dir* dir = resolve_dir(dos_path, leaf);
  if (!dir || dir->held.handle == -1 || !dir->readable) return {};
  if (!dir->listing.handle) {
    // One listing's buffer at a time: the directory of another is let go,
    // and held again should it be needed.
    for (resolved_dir& other : directories.resolved) {
      if (&other == dir || !other.listing.handle) continue;
      close_listing(other.listing);
      other.listing = {};
      other.held = {};
      other.readable = false;
      other.listed = false;
    }
    // The directory already held serves the listing too: no second open.
    dir->listing = listing_of(dir->held);
    if (!dir->listing.handle) return {};
  } else if (dir->listed) {
    rewind_listing(dir->listing);
  }
  dir->listed = true;
  directories.listing_in_use = dir;
  return dir->listing;
}

void end_held_listing() {
  directories.listing_in_use = nullptr;
}

void forget_resolved_paths() {
  directories.listed = directory_names{};
  for (resolved_dir& r : directories.resolved) {
    close_held(r);
    r = resolved_dir{};
  }
  directories.next_slot = 0;
  directories.listing_in_use = nullptr;
}
