#pragma once
// Directory search by wildcard, DOS find first / find next.
//
// Mask 0: regular files only (links followed); names starting with "." are
// hidden and skipped, as are names that are not 8.3 (at most 8 characters,
// optionally a dot and at most 3 more; so never more than 12). No other mask
// is used here; the mask is not looked at. '*' and '?' match without regard
// to case with DOS semantics ("ORIGIN.*" also matches a plain "ORIGIN").
// Names come in the directory's own order. One search at a time: a new
// find_first abandons the search in progress.

#include <string_view>

#include "platform/wildcard.h"

// Starts a search for `pattern` (a DOS path whose last component may hold
// wildcards). Returns the first matching name, valid until the next call, or
// null when nothing matches or the directory cannot be searched. A last
// component without wildcards is looked up directly, as a path is, and comes
// back as the directory stores it (as written where the file system itself
// finds any spelling).
const char* find_first(std::string_view pattern, int mask);

// The next name of the search that find_first began, or null.
const char* find_next();

// True when the last search ended because its directory could not be opened
// or read (the reason in path_failure), not at its last name.
bool search_failed();

enum directory_state { directory_listable, directory_missing, directory_unreadable };

// Whether the directory `dos_dir` (ending in its separator or a drive's
// colon) can be listed. Missing: it, or a component of its path, does not
// exist on a mapped drive. Unreadable, with the reason in path_failure: the
// drive is not mapped, a component is no directory or cannot be looked at,
// or the directory cannot be opened or read.
directory_state check_directory(std::string_view dos_dir);

// True when the directory's listing itself said the last name the search
// returned is a regular file, not a link (so opening it needs no check of
// its own); false for a link or a direct lookup.
bool found_listed_regular();
