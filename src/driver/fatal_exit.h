#pragma once
// The one way a run ends in error, and the release of run-long memory.

// Writes "message detail." (or "message." when detail is null; an empty
// detail still counts) on standard error, closes every file the program
// opened, calls release_all() and ends the process with `code`.
[[noreturn]] void fatal_exit(int code, const char* message, const char* detail);

// Releases the toss list. Does nothing when none was read.
void release_all();
