#include "message/run_tally.h"

#include "platform/failure_kind.h"

run_tally_record run_tally;
rewritten_sink_type rewritten_sink = nullptr;

void count_rewritten(const char* path) {
  ++run_tally.messages_rewritten;
  if (rewritten_sink) rewritten_sink(path);
}

undone_kind undone_kind_of(int error) {
  return passes_by_itself(error) ? undone_kind::retry_later : undone_kind::needs_sysop;
}

namespace {

void count_kind(undone_kind kind) {
  if (kind == undone_kind::retry_later) {
    ++run_tally.undone_retry_later;
  } else {
    ++run_tally.undone_needs_sysop;
  }
}

}  // namespace

void count_left_unchanged(undone_kind kind) {
  ++run_tally.messages_left_unchanged;
  count_kind(kind);
}

void count_area_not_read(undone_kind kind) {
  ++run_tally.areas_not_read;
  count_kind(kind);
}
