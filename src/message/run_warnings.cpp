/*
 * Prints a scan's warnings and adds the message or area concerned to the run's tally. The hinted
 * ones rely on path_failure, so the caller must have recorded the failure before calling.
 */
#include "message/run_warnings.h"

#include "platform/diagnostic.h"
#include "platform/path_failure.h"

namespace {

// The precision of %.*s must be an int, and it bounds the print because a string_view need not end
// in a null.
int length_of(std::string_view text) {
  return static_cast<int>(text.size());
}

}  // namespace

void warn_not_rewritten(run_context& ctx, std::string_view label, const char* outcome,
                        undone_kind kind) {
  warning_with_hint("could not rewrite %.*s; %s.", length_of(label), label.data(), outcome);
  count_left_unchanged(ctx.tally, kind);
}

void warn_area_too_long(run_context& ctx, std::string_view path, bool selected) {
  warning("path too long, area skipped: %.*s", length_of(path), path.data());
  if (selected) count_area_not_read(ctx.tally, undone_kind::needs_sysop);
}

void warn_area_unreadable(run_context& ctx) {
  warning_with_hint("cannot read area directory %s; area skipped.", ctx.area.dir.c_str());
  // An unmapped drive counts as needs_sysop whatever the error code is; otherwise the code
  // decides.
  count_area_not_read(ctx.tally, path_failure.unmapped_drive ? undone_kind::needs_sysop
                                                             : undone_kind_of(path_failure.error));
}

void warn_area_file_unreadable(run_context& ctx, std::string_view path) {
  warning_with_hint("cannot read %.*s; area skipped.", length_of(path), path.data());
  count_area_not_read(ctx.tally, undone_kind_of(path_failure.error));
}
