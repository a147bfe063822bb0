#include <cstdlib>
#include <string>

#include "config/address_table.h"
#include "config/settings.h"
#include "config/text_config.h"
#include "config/toss_log.h"
#include "driver/long_options.h"
#include "platform/diagnostic.h"
#include "platform/dos_file.h"
#include "platform/fatal_exit.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "support/reset_state.h"

void reset_state() {
  close_all_files();
  release_toss_list();

  settings = settings_record{};
  whole_paths = whole_paths_record{};
  for (node_address& a : address_table) a = node_address{};
  address_count = 0;
  current_zone = 0;
  default_origin_text[0] = '\0';
  sysop_name[0] = '\0';
  long_options = long_options_record{};
  diagnostic_sink = nullptr;
  fatal_exit_hook = nullptr;
  clear_path_failure();
  last_file_error = 0;

  unsetenv("KESTRAN");
  for (char drive = 'A'; drive <= 'Z'; ++drive)
    unsetenv((std::string("VORNIKAL_DRIVE_") + drive).c_str());
  forget_resolved_paths();
}
