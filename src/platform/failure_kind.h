#pragma once
// Whether a failure the host reported may go away by itself, so that a
// later run does the work, or needs somebody to change something first.

// True for a system error (errno) that a later run may not meet again: a
// file in use, a lack of space or memory, a quota, a size limit, an I/O
// error. False for the rest (permission, a read-only file system, a name
// that is no directory, ...) and for 0.
bool passes_by_itself(int error);
