#pragma once
// The rewrite of one stored message's tail.

// Rewrites the message at `path` when it comes from an own address (or any
// address under zonegate) and passes the tests the settings ask for; leaves
// it exactly as it was otherwise. A message that cannot be opened for update
// or read, and a rewrite that cannot be completed (a write, the flush or the
// length change fails; it is undone), get one warning line on standard error
// naming the message and a hint line with the host's reason, and count in
// run_tally as left unchanged. The message is held under a record lock while
// it is written; one that another program holds locked is left unchanged with
// a warning and no hint line. In a dry run nothing is written: the old and
// new tail are shown instead. With `listed_regular`, the name is one the
// listing gave as a regular file.
// A message that already holds the tail this run would write (see
// tail_already_done) is not written, counted or shown; false for it only.
// One that may not be written is read, and warned about only when it needs
// a change.
bool rewrite_message(const char* path, bool listed_regular = false);
