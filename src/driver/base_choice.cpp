#include "driver/base_choice.h"

#include "message/jam_area.h"
#include "message/msg_area.h"
#include "platform/host_path.h"

// A new kind of base is one more line here.
const base_kind* base_kind_of(const char* path, base_mark mark, std::string& dir) {
  if (mark == base_mark::jam) {
    dir = jam_base_dir(path);
    return &jam_base_kind;
  }
  const bool fits = msg_area_dir(path, dir);
  // An area directory that opens as written is no JAM base, and is held for
  // the scan; only the other paths are looked at as bases.
  if (!(fits && holds_directory_as_written(dir)) && names_jam_base(path)) {
    dir = jam_base_dir(path);
    return &jam_base_kind;
  }
  return fits ? &msg_base : nullptr;
}
