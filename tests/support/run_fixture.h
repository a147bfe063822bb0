#pragma once
// Messages and areas for the whole-run tests: a system with the own addresses
// 2:270/17 and 2:270/18, own and foreign messages, and their rewritten forms.

#include <dirent.h>

#include <string>
#include <vector>

#include "support/emulator_view.h"
#include "support/fixture.h"
#include "vornikal_version.h"

namespace run_fixture {

inline const std::string config = "NODE 2:270/17\r\nAKA 2:270/18\r\nORIGIN 2:270/17\r\n";
inline const std::string config_out =
    "Using configuration file CONFIG.ZEZ\n"
    "Processing for nodes:\n"
    "  2:270/17\n"
    "  2:270/18\n";

inline header_fields own_header() {
  header_fields h;
  h.orig_net = 270;
  h.orig_node = 17;
  return h;
}

inline header_fields foreign_header() {
  header_fields h;
  h.orig_net = 100;
  h.orig_node = 1;
  return h;
}

inline const std::string kept_lines = "SEEN-BY: 270/17 18\r\x01PATH: 270/17\r";
inline const std::string rewritten_kept = "SEEN-BY: 270/17 18\r\n\x01PATH: 270/17\r\n";

// A message from 2:270/17 as an editor stores it: CR line ends, a NUL.
inline std::string own_message(const std::string& tear = "--- Opus 1.03b") {
  return message_bytes(own_header(), "Hello.\r" + tear + "\r * Origin: Old text (2:270/17)\r" +
                                         kept_lines + std::string(1, '\0'));
}

inline std::string foreign_message() {
  return message_bytes(foreign_header(), "Hi.\r--- Opus 1.03b\r * Origin: Far (1:100/1)\r" +
                                             kept_lines + std::string(1, '\0'));
}

// own_message() after a default rewrite with `origin` (text and address).
inline std::string rewritten(
    const std::string& origin,
    const std::string& tear = "--- Opus 1.03b & Vornikal " VORNIKAL_VERSION) {
  return message_bytes(own_header(), "Hello.\r" + tear + "\r\n * Origin: " + origin + "\r\n" +
                                         rewritten_kept + std::string(1, '\0'));
}

// One area ECHO of "Live Board" in `d`, mark 1, with `own` own new messages
// 2, 3, ... and after them `foreign` foreign ones.
void write_base(const temp_dir& d, int own = 2, int foreign = 1);

// The names of a host directory in its own order, as the program's directory
// search returns them.
inline std::vector<std::string> dir_order(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  return in_search_order(names);
}

}  // namespace run_fixture
