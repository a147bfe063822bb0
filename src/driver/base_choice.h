#pragma once
// Which kind of message base an area of the areas file is.

#include <string>

#include "driver/areas_file.h"
#include "message/message_base.h"

struct base_choice {
  const base_kind* kind = nullptr;  // null: a *.MSG path too long to be held
  std::string dir;                  // the directory the base's files lie in
};

// The kind of base the areas-file path names: by its mark, or by what is
// there (a directory as written, a JAM base, a Squish base, else a *.MSG
// area that may not exist yet).
base_choice choose_base(const char* path, base_mark mark);
