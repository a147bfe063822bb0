#pragma once
// The directories the host layer remembers between calls, and the directory
// search in progress, which reads one of their listings. Not for the layers
// above.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/host_calls.h"
#include "platform/wildcard.h"

struct resolved_dir {
  bool used = false;
  std::string dos_dir;  // the DOS text of the directory part
  std::string base;     // where it started (the drive's directory at the time)
  std::string host_dir;
  // Held on first use: files in the directory are then opened relative to
  // it, without walking the whole path again.
  dir_handle held;
  bool readable = false;  // held for reading: the directory can be listed
  // The held directory as a listing, once it was listed: it owns `held`.
  dir_listing listing;
  bool listed = false;  // the listing was read: the next one starts over
};

// has_directory's listing: the lower-case names of the directories in one
// host directory.
struct directory_names {
  bool valid = false;
  std::string host_dir;
  std::vector<std::string> lower_names;  // sorted
};

// The search that find_first began and find_next goes on with.
struct directory_search {
  dir_listing listing;
  bool held = false;  // the listing is a remembered directory's: not closed by the search
  wildcard pattern;
  std::string host_dir;
  char found_name[13] = {};
  bool failed = false;
  // The directory's own entry said the last name found is a regular file.
  bool found_plain = false;
};

struct directories_record {
  // Per area the same directory serves every message; a few entries also
  // keep the configuration's and the report's directories.
  resolved_dir resolved[4];
  std::size_t next_slot = 0;
  // The slot whose listing a search is reading: never the one given up.
  resolved_dir* listing_in_use = nullptr;
  directory_names listed;
  // The last directory that did not open as written for want of its name:
  // has_directory does not look that spelling up again.
  std::string missing_as_written;
  directory_search search;
};

// Process-wide: the remembered directories outlive an area, and a search
// goes on from one call to the next.
extern directories_record directories;
