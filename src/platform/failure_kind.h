#pragma once
// Whether a failure the host reported may go away by itself, so that a
// later run does the work, or needs somebody to change something first.

// True for a system error (errno) that a later run may not meet again: a
// file in use, a lack of space or memory, a quota, a size limit, an I/O
// error. False for the rest (permission, a read-only file system, a name
// that is no directory, ...) and for 0.
bool passes_by_itself(int error);

// True for an open that failed for want of write access: permission, or a
// read-only file system. The file may still be read.
bool lacks_write_access(int error);

// True for an open that failed although a file of that name is there
// (permission, an I/O error, ...): not for a missing name, nor for one that
// is a directory, and not for 0 (the host layer's own reasons, such as "not
// a regular file").
bool failed_on_existing_file(int error);
