#pragma once
// The scan of one area, whatever kind of base holds it: every new message
// the base hands over goes through the own-address test and the tail rules,
// and is shown (dry run) or written by the base.

#include <string_view>

#include "message/message_base.h"
#include "message/run_context.h"

// Starts ctx.area afresh for the area at `path` (as the areas file names it)
// whose files lie in `dir` (ending in its separator).
void start_area(run_context& ctx, std::string_view path, std::string_view dir);

// Scans the area in ctx.area as a base of `kind`: counts it as processed
// once the base could be read, prints "Messages found:" and a progress line
// per own message (unless quiet), and sets ctx.area.changed when a message
// handed over was not found done already.
void scan_base(run_context& ctx, const base_kind& kind);

// One message of an open base of `kind` through the rules, from its opening
// to its release; false only when it was found done already.
bool rewrite_base_message(run_context& ctx, const base_kind& kind, void* base, base_message& m);

// Builds the area's origin line once (from the origin file the listing
// found, else the first "ORIGIN.*" in its directory; a line built for the
// same directory by the search is kept). False when the origin file could
// not be read (warned about and counted): the area is then left alone.
bool ensure_origin(run_context& ctx);
