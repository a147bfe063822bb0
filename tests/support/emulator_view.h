#pragma once
// How the Windows program differs, rightly, from the POSIX one when the
// tests run it under wine (under_emulator()); natively each gives back what
// it is given.

#include <string>
#include <vector>

// `names` of one directory in the order the program meets them. Wine's
// directory search hands them out sorted, regardless of case, where readdir
// gives the file system's own order.
std::vector<std::string> in_search_order(std::vector<std::string> names);

// The name a hint shows for a file stored as `stored` and asked for as
// `written`: the Windows program opens the name as written on a file system
// that ignores case, with no listing to learn the stored spelling from.
std::string shown_name(const std::string& stored, const std::string& written);

// A run log's text with wine's drive Z: (the host's root) written as the
// host path it stands for, as run_vornikal does for standard output.
std::string host_paths(std::string text);
