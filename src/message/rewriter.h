#pragma once
// The rewrite of one stored message's tail.

// Rewrites the message at `path` when it comes from an own address (or any
// address under zonegate) and passes the tests the settings ask for; leaves
// it exactly as it was otherwise. A rewrite that cannot be completed (a write,
// the flush or the length change fails) is undone, and one warning line on
// standard error names the message.
void rewrite_message(const char* path);
