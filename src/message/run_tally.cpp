#include "message/run_tally.h"

run_tally_record run_tally;
rewritten_sink_type rewritten_sink = nullptr;

void count_rewritten(const char* path) {
  ++run_tally.messages_rewritten;
  if (rewritten_sink) rewritten_sink(path);
}
