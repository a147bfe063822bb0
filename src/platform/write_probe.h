#pragma once
// Whether a file could be opened for writing, asked without opening it, so
// that a dry run fails where a real run would and changes nothing.

#include <string_view>

// True when the file at `dos_path` is a regular file this process may write,
// or is missing and its directory (which must exist) lets this process
// create it. When not, path_failure records why.
bool could_be_written(std::string_view dos_path);
