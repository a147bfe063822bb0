#include "platform/dir_search.h"

#include <cerrno>
#include <string>

#include "platform/directories.h"
#include "platform/host_calls.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "platform/text_copy.h"

namespace {

// The host directory as the hint shows it, without its closing '/'.
std::string shown_dir(const std::string& host_dir) {
  if (host_dir.empty()) return ".";
  if (host_dir.size() > 1 && host_dir.back() == '/') return host_dir.substr(0, host_dir.size() - 1);
  return host_dir;
}

void end_search() {
  if (directories.search.held) {
    end_held_listing();
  } else {
    close_listing(directories.search.listing);
  }
  directories.search.listing = {};
  directories.search.held = false;
}

bool is_short_name(std::string_view name) {
  if (name.empty() || name.size() > 12) return false;
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return name.size() <= 8;
  if (name.find('.', dot + 1) != std::string_view::npos) return false;
  return dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3;
}

// One check only where the entry does not tell: a link is followed, and an
// unknown type that turns out to be no link counts as told.
bool is_regular(const listed_entry& e) {
  directories.search.found_plain = e.type == entry_type::regular;
  if (directories.search.found_plain) return true;
  if (e.type != entry_type::link && e.type != entry_type::unknown) return false;
  dir_handle dir = dir_of_listing(directories.search.listing);
  if (e.type == entry_type::unknown) {
    entry_type type = probe_entry(dir, e.name, false);
    if (type == entry_type::none) return false;
    directories.search.found_plain = type == entry_type::regular;
    if (type != entry_type::link) return directories.search.found_plain;
  }
  return probe_entry(dir, e.name, true) == entry_type::regular;
}

}  // namespace

bool search_failed() {
  return directories.search.failed;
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
  if (!dir_can_be_listed(host_dir.empty() ? "." : host_dir.c_str())) {
    record_errno_failure(shown_dir(host_dir));
    return directory_unreadable;
  }
  return directory_listable;
}

const char* find_first(std::string_view pattern, int /*mask*/) {
  end_search();
  directories.search.failed = false;
  directories.search.found_plain = false;
  std::string host_dir;
  std::string_view leaf;
  if (!resolve_host_dir(pattern, host_dir, leaf) || leaf.empty()) return nullptr;
  if (leaf.find_first_of("*?") == std::string_view::npos) {
    // A single name: a direct lookup, however large the directory.
    std::string found;
    if (!find_path_entry(pattern, regular_entry, found)) return nullptr;
    if (found[0] == '.' || !is_short_name(found)) return nullptr;
    copy_text(directories.search.found_name, found);
    return directories.search.found_name;
  }
  directories.search.pattern = make_wildcard(leaf);
  directories.search.listing = start_held_listing(pattern);
  directories.search.held = directories.search.listing.handle != nullptr;
  if (!directories.search.held) directories.search.listing = open_listing(host_dir.c_str());
  if (!directories.search.listing.handle) {
    directories.search.failed = true;
    record_errno_failure(shown_dir(host_dir));
    return nullptr;
  }
  directories.search.host_dir = host_dir;
  return find_next();
}

bool found_listed_regular() {
  return directories.search.found_plain;
}

const char* find_next() {
  if (!directories.search.listing.handle) return nullptr;
  listed_entry e;
  while (next_entry(directories.search.listing, e)) {
    std::string_view name(e.name);
    if (name[0] == '.' || !wildcard_matches(directories.search.pattern, name) || !is_regular(e))
      continue;
    copy_text(directories.search.found_name, name);
    return directories.search.found_name;
  }
  if (errno != 0) {
    // Not the last name: a listing cut short is no listing.
    directories.search.failed = true;
    record_errno_failure(shown_dir(directories.search.host_dir));
  }
  end_search();
  return nullptr;
}
