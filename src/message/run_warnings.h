#pragma once
// The warnings of a scan, each counted where it counts: a message left as it
// was, an area not read. Every one goes through warning() or
// warning_with_hint(), so it reaches standard error and the run log alike.

#include <string_view>

#include "message/run_context.h"

// "Warning: could not rewrite <label>; <outcome>." and the hint line for the
// failure in path_failure; the message counts as left unchanged for `kind`.
void warn_not_rewritten(run_context& ctx, std::string_view label, const char* outcome,
                        undone_kind kind);

// "Warning: path too long, area skipped: <path>": the area's directory or
// its message paths would not fit. The area counts as not read when it is
// known to be `selected`.
void warn_area_too_long(run_context& ctx, std::string_view path, bool selected = true);

// "Warning: cannot read area directory <dir>; area skipped." and the hint
// line for path_failure; the area counts as not read.
void warn_area_unreadable(run_context& ctx);

// "Warning: cannot read <path>; area skipped." for a file of the area that
// is there but cannot be read (its 1.MSG or origin file), and the hint line;
// the area counts as not read.
void warn_area_file_unreadable(run_context& ctx, std::string_view path);
