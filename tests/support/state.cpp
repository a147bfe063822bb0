/*
 * Defines the global settings and own-address records and returns them, with other process-wide
 * state and environment variables, to a fresh start between tests.
 */
#include <cstdlib>
#include <string>

#include "config/address_table.h"
#include "config/settings.h"
#include "platform/diagnostic.h"
#include "platform/dos_file.h"
#include "platform/fatal_exit.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "support/environment.h"
#include "support/reset_state.h"

settings_record settings;
own_address_record own_addresses;

void reset_state() {
  close_all_files();
  // Assigning a whole new record also resets fields added later.
  settings = settings_record{};
  own_addresses = own_address_record{};
  diagnostic_sink = nullptr;
  fatal_exit_hook = nullptr;
  clear_path_failure();
  last_file_error = 0;

  unset_env("KESTRAN");
  // Clears 26 variables, VORNIKAL_DRIVE_A to VORNIKAL_DRIVE_Z; each temporary name lives until its
  // call returns.
  for (char drive = 'A'; drive <= 'Z'; ++drive)
    unset_env((std::string("VORNIKAL_DRIVE_") + drive).c_str());
  forget_resolved_paths();
}
