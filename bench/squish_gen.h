#pragma once
// Synthetic Squish bases for the benchmark.
//
// A base directory holds CONFIG.ZEZ, AREAS.BBS (each base named with a "$"
// in front) and squish/ with the bases echonnnn.sqd and echonnnn.sqi, named
// in lower case as the Squish library writes them on Linux. About every
// second message is an own local message not yet sent, with an Opus or bare
// tear line and the own address in its origin line (the default settings
// rewrite it); the others are tossed echomail from other systems, with
// SEEN-BY and PATH lines. Some frames are bigger than their message (reused
// free frames) and some bases hold free frames of killed messages, so both
// ways of making the old frame free occur. Content depends only on the seed.

#include <cstdint>
#include <string>

#include "base_gen.h"

struct squish_layout {
  std::string dir;  // created; must not exist or be empty
  std::uint32_t bases = 100;
  std::uint32_t messages_per_base = 1000;
  std::uint64_t seed = 1;
};

// Writes the bases, every file with the generator's old modification time.
// stats.messages counts the messages, new_messages the own new ones, and
// expected_rewrites the files a run changes (.sqd and .sqi of each base with
// an own new message). False, with a reason in `error`, when a file cannot
// be written.
bool generate_squish_bases(const squish_layout& layout, base_stats& stats, std::string& error);
