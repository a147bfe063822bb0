#pragma once
// The area's origin line, built once per area.

#include <string_view>

#include "message/run_context.h"

// Builds ctx.origin.line for the area in ctx.area.dir when origin_enabled is
// set; otherwise leaves it as it is. `origin_name` is the area's origin file
// (the first name in the directory matching "ORIGIN.*", or empty): its first
// line gives the text, its extension's number v (0 <= v < address_count)
// picks own address v; else the areas file's origin text and the origin
// address. `listed_plain`: a listing has just said the file is a regular
// file. The text is taken up to its first CR or LF: a line end inside the
// origin line would split it. False, with a warning (the area is then
// skipped), when the origin file is there but cannot be read.
bool build_origin_line(run_context& ctx, std::string_view origin_name, bool listed_plain = false);

// The origin line as built (empty before the first).
std::string_view area_origin_line(const origin_state& origin);
