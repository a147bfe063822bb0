#pragma once
// What a run did, counted as it goes: the end-of-run summary, the exit code
// and the run log read it.

#include <cstdint>

struct run_tally_record {
  std::int32_t areas_processed = 0;          // areas whose messages were listed
  std::int32_t messages_above_mark = 0;      // messages handed to the rewriter
  std::int32_t messages_rewritten = 0;       // messages given their new tail
  std::int32_t messages_left_unchanged = 0;  // could not be rewritten (or may be damaged)
  std::int32_t areas_not_read = 0;           // selected areas skipped: unreadable, too long
};

extern run_tally_record run_tally;

// Told of each message given its new tail, when set (the run log).
using rewritten_sink_type = void (*)(const char* path);
extern rewritten_sink_type rewritten_sink;

// The rewriter's report of a message given its new tail: counts it and
// tells rewritten_sink.
void count_rewritten(const char* path);
