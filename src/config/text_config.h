#pragma once
// The keyword configuration file (NODE, AKA, ORIGIN; BEGIN/END VORNIKAL).

#include <cstdint>
#include <string>

struct dos_file;
struct own_address_record;
struct settings_record;

// What reading the configuration works on.
struct text_config_reader {
  settings_record& settings;       // may get origin_address and origin_enabled
  own_address_record& own;         // gets the addresses
  std::uint16_t current_zone = 0;  // zone of addresses written without one
};

// Reads the configuration at `path`, one of the paths in reader.settings,
// into reader.own. Returns only when at least one address was found;
// otherwise ends the run (254 cannot open or a path that may not be used, 3 a
// read error, 253 no address).
// Addresses past the table's 20 and ORIGIN operands too long for
// origin_address are left out with a warning on standard error.
void read_text_config(text_config_reader& reader, const std::string& path);

// read_text_config for the file `f`, opened as `path`; leaves it open.
void read_text_config_from(text_config_reader& reader, dos_file& f, const std::string& path);
