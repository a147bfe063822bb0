#pragma once
// The bulletin-board software's binary parameter file.

// Reads the own addresses from the 486-byte record at `path`. Returns only on
// success; ends the process with 254, 250, 251 or 253.
void read_parameter_file(const char* path);
