#include "driver/run_summary.h"

#include "message/run_tally.h"
#include "platform/diagnostic.h"

int finish_run(const run_tally_record& run_tally) {
  if (run_tally.messages_left_unchanged == 0 && run_tally.areas_not_read == 0) return 0;
  warning("messages left unchanged: %d; areas not read: %d.",
          static_cast<int>(run_tally.messages_left_unchanged),
          static_cast<int>(run_tally.areas_not_read));
  // Holding the scan back is right while anything may still go out rewritten.
  return run_tally.undone_retry_later > 0 || run_tally.undone_needs_sysop == 0 ? 3 : 4;
}
