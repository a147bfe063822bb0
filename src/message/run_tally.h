#pragma once
// What a run did, counted as it goes: the end-of-run summary, the exit code
// and the run log read it.

#include <cstdint>

// Why work was left undone: what the next step of the mail flow does about it.
enum class undone_kind {
  retry_later,  // a later run may do it by itself (in use, no space, I/O error)
  needs_sysop,  // nothing does it until somebody changes something
};

struct run_tally_record {
  std::int32_t areas_processed = 0;          // areas whose messages were listed
  std::int32_t messages_above_mark = 0;      // messages handed to the rewriter
  std::int32_t messages_rewritten = 0;       // messages given their new tail
  std::int32_t messages_left_unchanged = 0;  // could not be rewritten (or may be damaged)
  std::int32_t areas_not_read = 0;           // selected areas skipped: unreadable, too long
  // The same failures by what is to be done about them.
  std::int32_t undone_retry_later = 0;
  std::int32_t undone_needs_sysop = 0;
};

// The kind of a failure the host reported as `error` (errno; 0: none).
undone_kind undone_kind_of(int error);

// A message, or a selected area, left undone for the reason given.
void count_left_unchanged(run_tally_record& tally, undone_kind kind);
void count_area_not_read(run_tally_record& tally, undone_kind kind);
