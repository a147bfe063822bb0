#pragma once
// A directory the Win32 host layer holds: Windows opens no file relative
// to a directory handle, so a held directory keeps its path beside the
// handle that keeps it from going away. Not for the layers above.

#include <windows.h>

#include <string>

#include "platform/host_calls.h"

struct held_dir {
  HANDLE handle = INVALID_HANDLE_VALUE;  // none when the listing made it
  std::string path;                      // UTF-8, ending in '/' or empty (the current directory)
};

inline held_dir* held_of(dir_handle dir) {
  return dir.handle == -1 ? nullptr : reinterpret_cast<held_dir*>(dir.handle);
}

// `path` in `dir`: taken as it is when `dir` is none or `path` is absolute.
inline std::string path_in(dir_handle dir, const char* path) {
  const held_dir* d = held_of(dir);
  const bool absolute = path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':');
  if (!d || absolute) return path;
  return d->path + path;
}
