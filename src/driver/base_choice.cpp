#include "driver/base_choice.h"

#include "message/jam_area.h"
#include "message/msg_area.h"
#include "message/squish_area.h"
#include "platform/host_path.h"

// A new kind of base is one more line here.
base_choice choose_base(const char* path, base_mark mark) {
  base_choice c;
  if (mark == base_mark::squish) {
    c.dir = jam_base_dir(path);  // every base kept in files: beside its files
    c.kind = &squish_base_kind;
    return c;
  }
  if (mark == base_mark::jam) {
    c.dir = jam_base_dir(path);
    c.kind = &jam_base_kind;
    return c;
  }
  const bool fits = msg_area_dir(path, c.dir);
  // An area directory that opens as written is no other base, and is held
  // for the scan; only the other paths are looked at as bases.
  if (fits && holds_directory_as_written(c.dir)) {
    c.kind = &msg_base;
  } else if (names_jam_base(path)) {
    c.dir = jam_base_dir(path);
    c.kind = &jam_base_kind;
  } else if (names_squish_base(path)) {
    c.dir = jam_base_dir(path);
    c.kind = &squish_base_kind;
  } else if (fits) {
    c.kind = &msg_base;
  }
  return c;
}
