#pragma once
// Turns DOS paths into host paths.
//
// Both '\' and '/' separate components; empty components are ignored. A
// leading drive "X:" stands for the host directory in the environment
// variable VORNIKAL_DRIVE_X (letter upper-cased); a drive without it does not
// exist. A path that begins with a separator and no drive starts at the host
// root; any other is relative to the current directory. Each component is
// looked up exactly, then as all-upper and all-lower, then by a scan of the
// directory ignoring the case of ASCII letters (several candidates: the
// first in byte order).

#include <string>
#include <string_view>

// Resolves every component of `dos_path`. With `may_create`, a last
// component with no match is kept as written (its directory must exist).
// Returns false when the path names nothing that exists.
bool resolve_host_path(std::string_view dos_path, std::string& host, bool may_create);

// Forgets resolved directories (tests that rename or remove directories).
void forget_resolved_paths();
