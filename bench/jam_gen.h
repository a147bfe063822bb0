#pragma once
// Synthetic JAM bases for the benchmark.
//
// A base directory holds CONFIG.ZEZ, AREAS.BBS and JAM/ with the bases
// ECHOnnnn (.JHR, .JDT, .JDX, .JLR). Every second message is an own local
// message not yet sent, with an Opus or bare tear line and the own address
// in its origin line (the default settings rewrite it); the others are
// tossed echomail from other systems. Content depends only on the seed.

#include <cstdint>
#include <string>

#include "base_gen.h"

struct jam_layout {
  std::string dir;  // created; must not exist or be empty
  std::uint32_t bases = 100;
  std::uint32_t messages_per_base = 1000;
  std::uint64_t seed = 1;
};

// Writes the bases, every file with the generator's old modification time.
// stats.messages counts the messages, new_messages the own new ones, and
// expected_rewrites the files a run changes (.JHR and .JDT of each base with
// an own new message). False, with a reason in `error`, when a file cannot
// be written.
bool generate_jam_bases(const jam_layout& layout, base_stats& stats, std::string& error);
