#pragma once
// A Squish base as a message base: a path without extension whose
// <path>.SQD and <path>.SQI hold the messages and their index. New are the
// messages with LOCAL set and SENT and LOCKED clear, in index order; own,
// those whose origin net/node is an own address. A new text goes into a new
// frame at the end, and the links and the index are moved to it one write
// at a time, so that a run killed at any moment leaves every message
// readable, old or new.

#include "message/message_base.h"

// True when `path` (an areas-file path, no mark) names a Squish base: no
// directory of that name, and a <path>.SQD beside it, found without regard
// to case.
bool names_squish_base(const char* path);

extern const base_kind squish_base_kind;
