#pragma once
// A JAM base as a message base: new are the messages with LOCAL set and
// SENT and DELETED clear, in index order; own, those whose OADDRESS is an
// own address. A new text is appended to .JDT before the header points at
// it, so that a run killed at any moment leaves each message old or new.

#include <string_view>

#include "message/message_base.h"

// True when the areas-file path `path` names a JAM base: no directory of
// that name exists and `path`.JHR does as a regular file, or as any other
// name (a link that points nowhere included) beside `path`.JDT and .JDX
// (found as every file is found).
bool names_jam_base(const char* path);

// The directory part of `path` (up to its last separator or drive colon),
// where the base's origin file is looked for.
std::string_view jam_base_dir(std::string_view path);

extern const base_kind jam_base_kind;
