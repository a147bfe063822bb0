#include "message/squish_area.h"

#include <string>
#include <string_view>

#include "platform/host_path.h"

bool names_squish_base(const char* path) {
  std::string host_dir;
  std::string_view leaf;
  if (!resolve_host_dir(path, host_dir, leaf) || leaf.empty()) return false;
  if (has_directory(host_dir, leaf)) return false;
  std::string name(leaf);
  name += ".SQD";
  std::string found;
  return find_entry(host_dir, name, named_entry, found);
}
