#include <cstdlib>
#include <string>

#include "config/address_table.h"
#include "config/settings.h"
#include "message/area_scan.h"
#include "message/current_area.h"
#include "message/jam_rewriter.h"
#include "message/line_reader.h"
#include "message/origin_line.h"
#include "message/run_tally.h"
#include "platform/diagnostic.h"
#include "platform/dos_file.h"
#include "platform/fatal_exit.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"
#include "support/reset_state.h"

void reset_state() {
  // Files first: the line reader may point at an open message.
  close_all_files();
  line_reader = line_reader_state{};
  release_message_list();

  settings = settings_record{};
  own_addresses = own_address_record{};
  area_dir[0] = '\0';
  area_pattern[0] = '\0';
  high_water = 0;
  area_changed = 0;
  origin_line[0] = '\0';
  origin_line_length = 0;
  forget_kept_origin_line();
  run_tally = run_tally_record{};
  rewritten_sink = nullptr;
  diagnostic_sink = nullptr;
  fatal_exit_hook = nullptr;
  clear_path_failure();
  last_file_error = 0;

  unsetenv("KESTRAN");
  for (char drive = 'A'; drive <= 'Z'; ++drive)
    unsetenv((std::string("VORNIKAL_DRIVE_") + drive).c_str());
  forget_resolved_paths();
}
