#pragma once
// A *.MSG area as a message base: a directory of numbered message files,
// new above the high-water mark that 1.MSG holds.

#include <cstddef>
#include <string>
#include <string_view>

#include "message/message_base.h"

// Longest area directory for which every message path (a 12-character name
// appended) still fits a path buffer.
constexpr std::size_t max_area_dir = 87;

// The directory of the area at `path`, ending in a backslash or a colon;
// false when it or its message paths would not fit.
bool msg_area_dir(std::string_view path, std::string& dir);

extern const base_kind msg_base;

// Hands the one message at `path` through the scan's rules as a message of a
// *.MSG area (the tests' and the fuzzers' way in); false only when it was
// found done already.
bool rewrite_msg_file(run_context& ctx, const char* path, bool listed_regular = false);
