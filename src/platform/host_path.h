#pragma once
// Turns DOS paths into host paths.
//
// Both '\' and '/' separate components; empty components are ignored. A
// leading drive "X:" stands for the host directory in the environment
// variable VORNIKAL_DRIVE_X (letter upper-cased, read at each lookup); a
// drive without it, or with it empty, does not exist. A path that begins
// with a separator and no drive starts at the host root; any other is
// relative to the current directory. Each component is looked up exactly,
// then as all-upper and all-lower, then among the other spellings that
// differ only in the case of ASCII letters, the first in byte order.
// Directory components must name directories (links followed).
//
// A few resolved directories are remembered, keyed by their DOS text and
// drive, so that opening one more file in a known directory costs one open.

#include <string>
#include <string_view>

#include "platform/host_file.h"

// Resolves every component of `dos_path`. With `may_create`, a last
// component with no match is kept as written (its directory must exist).
// Returns false when the path names nothing that exists.
bool resolve_host_path(std::string_view dos_path, std::string& host, bool may_create);

// Resolves the directory part of `dos_path` (everything before its last
// component) into `host_dir`, which ends in '/' or is empty for the current
// directory; `leaf` gets the last component, empty when the path ends in a
// separator or is a bare drive. False when that directory does not exist.
bool resolve_host_dir(std::string_view dos_path, std::string& host_dir, std::string_view& leaf);

// True when the directory `dos_dir` (ending in its separator) is remembered
// and held open for reading, which is what listing it needs.
bool held_readable(std::string_view dos_dir);

// True when the directory `dos_dir` (ending in its separator) is remembered,
// or exists with every component exactly as written; it is then remembered
// and held, so that what follows in it costs no second walk. Another
// spelling is not looked for.
bool holds_directory_as_written(std::string_view dos_dir);

// named_entry: any name at all, a symbolic link that points nowhere included.
enum entry_kind { any_entry, directory_entry, regular_entry, named_entry };

// Looks `name` up in `host_dir` (as resolve_host_dir gives it) by the case
// rules above, taking only entries of `kind` (links followed but for
// named_entry). `found` gets the name as the directory stores it.
bool find_entry(const std::string& host_dir, std::string_view name, entry_kind kind,
                std::string& found);

// As find_entry for the last component of `dos_path` in its directory, which
// is held open for the look-ups, so that the path is not walked again for
// each spelling. False also when the directory does not exist.
bool find_path_entry(std::string_view dos_path, entry_kind kind, std::string& found);

// True when `host_dir` holds a directory named `name` in any spelling, as
// find_entry(host_dir, name, directory_entry) tells; the names of the last
// directory searched this way are kept, so that many look-ups of names that
// are no directory (the bases kept side by side in one directory) read it
// once. forget_resolved_paths() forgets them.
bool has_directory(const std::string& host_dir, std::string_view name);

// Opens the file at `dos_path` in `mode`; the exact name is tried first. A
// mode that creates makes a file with no match with its name as written
// (readable and writable by all, less the umask). None, with errno and the
// reason in path_failure, when it cannot be opened.
host_file open_host_path(std::string_view dos_path, open_mode mode);

// Records in path_failure a failure on the file at `dos_path` after it was
// opened (a read or write, or what it held): its host path, found again as
// far as it resolves, and `error` (errno), or `reason` when error is 0.
void record_file_failure(std::string_view dos_path, int error, std::string_view reason = {});

// Opens the file at `dos_path` by exactly the spelling of its last component
// (no other spelling tried, nothing created, not through a symbolic link);
// none otherwise.
host_file open_exact_host_path(std::string_view dos_path, open_mode mode);

// The directory part of `dos_path`, remembered and held open for reading, as
// a listing from its first entry; none when it is not held so. The listing
// belongs to the remembered directory (the caller never closes it), which is
// kept until end_held_listing().
dir_listing start_held_listing(std::string_view dos_path);
void end_held_listing();

// Forgets resolved directories (tests that rename or remove directories or
// change the current directory).
void forget_resolved_paths();
