/*
 * Prints a read_line as quoted text and offset, passing its bytes through show_bytes.
 */
#include "support/read_line.h"

#include "support/fixture.h"

namespace test_support {

std::ostream& operator<<(std::ostream& out, const read_line& line) {
  return out << '"' << show_bytes(line.text) << "\" at " << line.offset;
}

}  // namespace test_support
