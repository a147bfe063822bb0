#include "driver/run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/param_file.h"
#include "config/settings.h"
#include "config/text_config.h"
#include "config/toss_log.h"
#include "driver/areas_file.h"
#include "driver/command_line.h"
#include "driver/help_text.h"
#include "driver/live_run.h"
#include "driver/long_options.h"
#include "driver/paths.h"
#include "driver/run_summary.h"
#include "message/base_scan.h"
#include "message/jam_area.h"
#include "message/msg_area.h"
#include "message/run_context.h"
#include "message/run_warnings.h"
#include "message/tail_report.h"
#include "platform/dos_file.h"
#include "platform/fatal_exit.h"
#include "platform/host_path.h"
#include "platform/text_copy.h"
#include "platform/write_probe.h"
#include "vornikal_version.h"

namespace {

constexpr const char* banner =
    "VORNIKAL " VORNIKAL_VERSION
    "  Echomail tear and origin line post-processor\n"
    "Native edition for POSIX hosts, for the sysops who keep FidoNet alive.\n"
    "\n";

constexpr const char* usage_text =
    "VORNIKAL [/Cconfig] [/Aareas] [/Ftosslog] [/Ppath] [/S] [/I] [/Z] [/#]\n"
    "         [/E[+]tosslog] [Tx[name]] [/Oaddress] [/G[0|1]]\n";
constexpr const char* usage_more = "See VORNIKAL.DOC for more details.\n";

// The kind of base the areas-file path names, and the directory its files
// lie in; null, with `dir` empty, for a *.MSG path too long to be held.
const base_kind* base_kind_of(const char* path, std::string& dir) {
  const bool fits = msg_area_dir(path, dir);
  // An area directory that opens as written is no JAM base, and is held for
  // the scan; only the other paths are looked at as bases.
  if (!(fits && holds_directory_as_written(dir)) && names_jam_base(path)) {
    dir = jam_base_dir(path);
    return &jam_base_kind;
  }
  if (!fits) return nullptr;
  return &msg_base;
}

void process_area(run_context& ctx, const area_entry& area, dos_file* report) {
  std::string dir;
  const base_kind* kind = base_kind_of(area.area_path, dir);
  if (!kind) {
    warn_area_too_long(ctx, area.area_path);
    return;
  }
  if (!ctx.settings.quiet) {
    if (kind == &jam_base_kind) {
      std::printf("---\nProcessing JAM base %s.\n", area.area_path);
    } else {
      std::printf("---\nProcessing %s*.MSG.\n", dir.c_str());
    }
  }
  start_area(ctx, area.area_path, dir);
  set_log_area(area.report_name);
  start_report_area(ctx.dry_run);
  scan_base(ctx, *kind);
  if (report && ctx.area.changed) {
    // A failed write to the report file does not stop the run.
    write_text(*report, area.report_name);
    write_text(*report, "\n");
  }
}

}  // namespace

int program_main(int argc, char** argv) {
  command_reading command = read_long_options(argc, argv);
  if (command.kind == command_kind::version) {
    std::fputs(version_line, stdout);
    return 0;
  }
  std::fputs(banner, stdout);
  if (command.kind == command_kind::help) {
    std::fputs(help_text, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "?") == 0) {
    std::fputs(usage_text, stdout);
    std::fputs(usage_more, stdout);
    return 0;
  }
  if (command.kind == command_kind::unknown_option) {
    if (command.meant.empty()) fatal_exit(2, "Unknown option %s.", command.argument);
    fatal_exit(2, "Unknown option %s.\n  did you mean %s?", command.argument,
               command.meant.c_str());
  }
  if (command.kind == command_kind::bad_value)
    fatal_exit(2, "Bad value in option %s.", command.argument);
  run_context ctx;
  start_live_run(ctx, argc, argv);

  read_environment();
  for (int i = 1; i < argc; ++i) parse_option(argv[i]);
  apply_path_defaults();

  if (!settings.quiet) std::printf("Using configuration file %s\n", settings.config_path);
  if (std::strstr(settings.config_path, ".PRM")) {
    read_parameter_file(settings.config_path);
  } else {
    read_text_config(settings.config_path);
  }

  if (settings.toss_filter) read_toss_log();

  dos_file* report = nullptr;
  if (settings.report_mode != 0) {
    bool usable = false;
    if (settings.dry_run) {
      // A dry run writes no report, but fails where a real run would.
      usable = !settings.report_path_too_long && could_be_written(settings.report_path);
    } else if (!settings.report_path_too_long) {
      report = open_file(settings.report_path, settings.report_mode == 1 ? "wt" : "at");
      usable = report != nullptr;
    }
    if (!usable) {
      fatal_path_exit(252, "Cannot create file %s.",
                      failed_path(settings.report_path, settings.report_path_too_long,
                                  whole_paths.report_path, false));
    }
  }

  dos_file* areas = nullptr;
  if (!settings.areas_path_too_long) areas = open_file(settings.areas_path, "rt");
  if (!areas) {
    fatal_path_exit(254, "Cannot open 'areas' file %s.",
                    failed_path(settings.areas_path, settings.areas_path_too_long,
                                whole_paths.areas_path, !settings.areas_path_given));
  }

  read_areas_header(*areas);
  ctx.settings = settings;
  area_entry area;
  while (next_area(ctx, *areas, area)) process_area(ctx, area, report);

  if (!settings.quiet) std::fputs("---\n", stdout);
  if (settings.dry_run) print_dry_run_total(ctx.dry_run);
  close_all_files();
  release_toss_list();
  return end_live_run(ctx, finish_run(ctx.tally));
}
