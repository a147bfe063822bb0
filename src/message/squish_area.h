#pragma once
// Squish message bases as areas: a base is a path without extension whose
// <path>.SQD and <path>.SQI hold the messages and their index.

// True when `path` (an areas-file path, no mark) names a Squish base: no
// directory of that name, and a <path>.SQD beside it, found without regard
// to case.
bool names_squish_base(const char* path);
