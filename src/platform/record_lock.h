#pragma once
// Record locks on a whole open file, the way programs that share a message
// base keep out of each other's writes.

#include "platform/dos_file.h"

// Takes a write lock on the whole of `f` (open for writing) in one try; it
// is held until the file is closed. False only when another
// process holds a conflicting lock; true also where the file system keeps no
// record locks.
bool lock_whole_file(const dos_file& f);

// True when another process holds a lock on `f` that would make
// lock_whole_file fail; nothing is taken.
bool whole_file_locked_by_other(const dos_file& f);
