#pragma once
// A file whose reads deliver some bytes and then fail, as a disk with a bad
// sector does.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/dos_file.h"

struct failing_file {
  // `file` reads `bytes` (in text mode when `text`), then every read fails.
  failing_file(const std::string& bytes, bool text);
  ~failing_file();
  failing_file(const failing_file&) = delete;
  failing_file& operator=(const failing_file&) = delete;

  std::unique_ptr<dos_file> owned = std::make_unique<dos_file>();
  dos_file& file = *owned;

 private:
  void* region = nullptr;
  std::size_t region_size = 0;
};
