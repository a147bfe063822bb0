#pragma once
// The scan of one JAM message base for new messages.

// True when the areas-file path `path` names a JAM base: no directory of
// that name exists and `path`.JHR does as a regular file, or as any other
// name (a link that points nowhere included) beside `path`.JDT and .JDX
// (found as every file is found).
bool names_jam_base(const char* path);

// Hands every new message of the JAM base at `path` (LOCAL set, SENT and
// DELETED clear; in index order) to rewrite_jam_message and sets
// area_changed when there was one; `label` names the base in progress and
// warnings. ORIGIN.* is looked up in the directory holding the base's files
// (area_dir is set to it). A base that cannot be opened or read, or whose
// lock another program holds, is left as it is with a warning.
void scan_jam_base(const char* path, const char* label);
