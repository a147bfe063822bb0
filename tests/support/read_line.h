#pragma once
// A line as a line reader hands it out: its text and where it began, for
// tests that compare what a reader gives with what it should give.

#include <cstdint>
#include <ostream>
#include <string>

// In a namespace of its own: the program's read_line() is a function.
namespace test_support {

struct read_line {
  std::string text;
  std::int32_t offset;
  bool operator==(const read_line&) const = default;
};

// "text" (with show_bytes) at offset, for a failed comparison.
std::ostream& operator<<(std::ostream& out, const read_line& line);

}  // namespace test_support
