/*
 * Each failure is counted twice, once as a message or an area and once by kind, so a call here
 * raises the two sums of the tally by the same amount.
 */
#include "message/run_tally.h"

#include "platform/failure_kind.h"

undone_kind undone_kind_of(int error) {
  return passes_by_itself(error) ? undone_kind::retry_later : undone_kind::needs_sysop;
}

namespace {

void count_kind(run_tally_record& run_tally, undone_kind kind) {
  if (kind == undone_kind::retry_later) {
    ++run_tally.undone_retry_later;
  } else {
    ++run_tally.undone_needs_sysop;
  }
}

}  // namespace

void count_left_unchanged(run_tally_record& tally, undone_kind kind) {
  ++tally.messages_left_unchanged;
  count_kind(tally, kind);
}

void count_area_not_read(run_tally_record& tally, undone_kind kind) {
  ++tally.areas_not_read;
  count_kind(tally, kind);
}
