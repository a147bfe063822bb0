#pragma once
// Which kind of message base an area of the areas file is.

#include <string>

#include "driver/areas_file.h"
#include "message/message_base.h"

// The kind of base the areas-file path names (by its mark, or by what is
// there), with the directory its files lie in put into `dir`; null for a
// *.MSG path too long to be held. A Squish mark is not looked at here.
const base_kind* base_kind_of(const char* path, base_mark mark, std::string& dir);
