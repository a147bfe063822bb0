#pragma once
// The bulletin-board software's binary parameter file.

#include <string>

struct dos_file;
struct own_address_record;
struct settings_record;

// Reads the own addresses into `own` from the 486-byte record at `path`, one
// of the paths in `settings`. Returns only on success; ends the process with
// 254 (cannot open, or a path that may not be used), 3 (a read error), 250
// (short), 251 (another version) or 253 (no address).
void read_parameter_file(const std::string& path, const settings_record& settings,
                         own_address_record& own);

// read_parameter_file for the file `f` (binary), opened as `path`; leaves it
// open.
void read_parameter_file_from(dos_file& f, const std::string& path, const settings_record& settings,
                              own_address_record& own);
