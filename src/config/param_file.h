#pragma once
// The bulletin-board software's binary parameter file.

struct dos_file;

// Reads the own addresses from the 486-byte record at `path`. Returns only on
// success; ends the process with 254 (cannot open), 3 (a read error), 250
// (short), 251 (another version) or 253 (no address).
void read_parameter_file(const char* path);

// read_parameter_file for the file `f` (binary), opened as `path`; leaves it
// open.
void read_parameter_file_from(dos_file& f, const char* path);
