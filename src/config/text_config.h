#pragma once
// The keyword configuration file (NODE, AKA, ORIGIN; BEGIN/END VORNIKAL).

#include <cstdint>

struct dos_file;

extern std::uint16_t current_zone;  // zone of addresses written without one

// Reads the configuration at `path` into address_table; may set
// origin_address and origin_enabled. Returns only when at least one address
// was found; otherwise ends the run (254 cannot open, 3 a read error, 253 no
// address).
// Addresses past the table's 20 and ORIGIN operands too long for
// origin_address are left out with a warning on standard error.
void read_text_config(const char* path);

// read_text_config for the file `f`, opened as `path`; leaves it open.
void read_text_config_from(dos_file& f, const char* path);
