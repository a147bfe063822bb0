#pragma once
// Synthetic message bases for the benchmark.
//
// A base is a directory holding CONFIG.ZEZ, AREAS.BBS and MAIL/ECHOnnnn/ area
// directories, each with a 1.MSG (the high-water mark) and the messages
// numbered 2 upwards. The content of message k (counted over the whole base)
// depends only on the seed and k, so bases of different shapes with the same
// number of messages hold the same messages.

#include <cstdint>
#include <string>

struct base_layout {
  std::string dir;  // created; must not exist or be empty
  std::uint32_t areas = 100;
  std::uint32_t messages_per_area = 1000;
  std::uint64_t seed = 1;
  bool nothing_new = false;  // marks at the top instead of 1
  bool with_origin = true;   // ORIGIN keyword in the configuration
};

struct base_stats {
  std::uint64_t messages = 0;           // message files besides the 1.MSG of each area
  std::uint64_t new_messages = 0;       // numbered above their area's mark (16-bit)
  std::uint64_t expected_rewrites = 0;  // new ones the default settings must change
  std::uint64_t bytes = 0;              // total size of the message files
};

// Writes the base; every file gets the same fixed old modification time, so a
// file that a run changed is told apart by its time alone. Returns false (and
// a reason in `error`) when a file cannot be written.
bool generate_base(const base_layout& layout, base_stats& stats, std::string& error);

// Writes `bytes` as the file `path` with generated_mtime; false (and the
// reason in `error`) when it cannot.
bool write_generated_file(const std::string& path, const std::string& bytes, std::string& error);

// The modification time every generated file carries (seconds since 1970).
constexpr std::int64_t generated_mtime = 788918400;  // 1995-01-01
