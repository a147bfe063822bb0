#pragma once
// The system both rewriter test files start from: own address 1:234/5, the
// area's origin line "My Board", a sysop name, quiet defaults otherwise.
// own_system() starts from reset_state(), so a loop may call it for each
// case.

#include <cstdint>
#include <string>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/origin_line.h"
#include "message/run_context.h"
#include "platform/text_copy.h"
#include "support/state.h"

inline const std::string my_origin = " * Origin: My Board (1:234/5)\r\n";

inline run_context own_system() {
  reset_state();
  run_context ctx;
  ctx.settings.quiet = 1;
  ctx.settings.origin_enabled = 1;
  add_own_address(ctx.addresses, "1:234/5", 234, 5);
  copy_text(ctx.origin.line, my_origin);
  ctx.origin.length = static_cast<std::int16_t>(my_origin.size());
  copy_text(ctx.settings.sysop_name, "Joe Sysop-Longname");
  return ctx;
}
