/*
 * Carries out a whole run, from the command line to the exit code. program_main owns the
 * run_context, whose settings, tally and dry-run state the steps share. Long options are read
 * first because they name the log and the lock file; the lock is then taken before the
 * environment, the DOS options and the configuration are read. After that the areas file is
 * walked, and each area goes either to process_area or, in a check, to check_area. Failures on the
 * way end the run through the fatal exits with their own codes.
 */
#include "driver/run.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "config/address_table.h"
#include "config/param_file.h"
#include "config/settings.h"
#include "config/text_config.h"
#include "config/toss_log.h"
#include "driver/areas_file.h"
#include "driver/base_choice.h"
#include "driver/check_run.h"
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
#include "message/squish_area.h"
#include "message/tail_report.h"
#include "platform/diagnostic.h"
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
    "Native edition for POSIX and Windows hosts, for the sysops who keep FidoNet alive.\n"
    "\n";

constexpr const char* usage_text =
    "VORNIKAL [/Cconfig] [/Aareas] [/Ftosslog] [/Ppath] [/S] [/I] [/Z] [/#]\n"
    "         [/E[+]tosslog] [Tx[name]] [/Oaddress] [/G[0|1]]\n";
constexpr const char* usage_more = "See VORNIKAL.DOC for more details.\n";

// Chooses the base for one area and scans it. The area's state and its name for the log are set
// before scan_base, because log_rewritten reports whatever name was set last.
void process_area(run_context& ctx, live_run_record& run, const area_entry& area,
                  dos_file* report) {
  const char* path = area.area_path.c_str();
  const base_choice choice = choose_base(path, area.mark);
  const base_kind* kind = choice.kind;
  const std::string& dir = choice.dir;
  // No kind was chosen, so the area is skipped with a warning and the run goes on to the next one.
  if (!kind) {
    warn_area_too_long(ctx, area.area_path);
    return;
  }
  if (!ctx.settings.quiet) {
    if (kind == &jam_base_kind) {
      std::printf("---\nProcessing JAM base %s.\n", path);
    } else if (kind == &squish_base_kind) {
      std::printf("---\nProcessing Squish base %s.\n", path);
    } else {
      std::printf("---\nProcessing %s*.MSG.\n", dir.c_str());
    }
  }
  start_area(ctx, area.area_path, dir);
  set_log_area(run, area.report_name);
  start_report_area(ctx.dry_run);
  scan_base(ctx, *kind);
  // `report` is null without /E and in a dry run. An area in which nothing changed is not listed.
  if (report && ctx.area.changed) {
    // A failed write to the report file does not stop the run.
    write_text(*report, area.report_name);
    write_text(*report, "\n");
  }
}

// Answers the words that ask for no run (--version, help, "?") and ends on a
// bad long option; false when a run is asked for. The banner goes before all
// but the version.
bool answered_without_run(const command_reading& command, const settings_record& settings, int argc,
                          char** argv) {
  if (command.kind == command_kind::version) {
    std::fputs(version_line, stdout);
    return true;
  }
  // A check's standard output is its lines alone.
  if (!settings.check || command.kind == command_kind::help) std::fputs(banner, stdout);
  if (command.kind == command_kind::help) {
    std::fputs(help_text, stdout);
    return true;
  }
  // The question mark counts only as the sole word; with another word beside it, the run goes
  // ahead.
  if (argc == 2 && std::strcmp(argv[1], "?") == 0) {
    std::fputs(usage_text, stdout);
    std::fputs(usage_more, stdout);
    return true;
  }
  if (command.kind == command_kind::unknown_option) {
    // `meant` is filled only for a long option's name behind a single lead character: -log=x is
    // refused with the hint --log=x, while --bogus gets no hint.
    if (command.meant.empty()) fatal_exit(2, "Unknown option %s.", command.argument);
    fatal_exit(2, "Unknown option %s.\n  did you mean %s?", command.argument,
               command.meant.c_str());
  }
  if (command.kind == command_kind::bad_value)
    fatal_exit(2, "Bad value in option %s.", command.argument);
  return false;
}

// Runs after apply_path_defaults, since both the line shown and the file opened use the completed
// path.
void read_configuration(settings_record& settings, own_address_record& own) {
  if (!settings.quiet) {
    std::string_view shown = config_path_as_held(settings);
    std::printf("Using configuration file %.*s\n", static_cast<int>(shown.size()), shown.data());
  }
  // The path alone picks the reader: ".PRM" in capitals anywhere in it means a parameter file, and
  // everything else is read as a text configuration.
  if (settings.config_path.find(".PRM") != std::string::npos) {
    read_parameter_file(settings.config_path, settings, own);
  } else {
    text_config_reader reader{settings, own};
    read_text_config(reader, settings.config_path);
  }
}

// The report file of /E, or null when none is asked for or in a dry run;
// ends the run (252) when it cannot be created.
dos_file* open_report(const settings_record& settings) {
  if (settings.report_mode == 0) return nullptr;
  const std::string& path = settings.report_path;
  dos_file* report = nullptr;
  // The last argument is false because apply_path_defaults never puts the /P directory in front of
  // the report's path.
  bool usable = path_usable(settings, path, false);
  if (usable && settings.dry_run) {
    // A dry run writes no report, but fails where a real run would.
    usable = could_be_written(path);
  } else if (usable) {
    // Mode 1 starts the file anew; the other modes that get here append to it.
    report = open_file(path, settings.report_mode == 1 ? "wt" : "at");
    usable = report != nullptr;
  }
  if (!usable) fatal_path_exit(252, "Cannot create file %s.", path.c_str());
  return report;
}

dos_file& open_areas_file(const settings_record& settings) {
  const std::string& path = settings.areas_path;
  // A path the user did not name may rest on a /P directory too long to be used; the last argument
  // tells path_usable so, and the file is then not even tried.
  dos_file* areas =
      path_usable(settings, path, !settings.areas_path_given) ? open_file(path, "rt") : nullptr;
  if (!areas) fatal_path_exit(254, "Cannot open 'areas' file %s.", path.c_str());
  return *areas;
}

}  // namespace

int program_main(int argc, char** argv) {
  run_context ctx;
  settings_record& run_settings = ctx.settings;
  long_options_record options;
  command_reading command = read_long_options(options, run_settings, argc, argv);
  if (answered_without_run(command, run_settings, argc, argv)) return 0;
  if (run_settings.check) {
    // Nothing but the check's lines on standard output, and nothing written.
    run_settings.quiet = 1;
    // Set before start_live_run and the DOS options, so that no later step prints beside the
    // check's lines.
    ctx.dry_run.silent = true;
    // With both paths empty, start_live_run opens no log and takes no lock.
    options.log_path.clear();
    options.lock_path.clear();
  }
  live_run_record run;
  start_live_run(run, options, ctx, argc, argv);

  read_environment(run_settings);
  // The DOS reader sees every word again and ignores those beginning with "--", which were dealt
  // with above.
  for (int i = 1; i < argc; ++i) parse_option(run_settings, argv[i]);
  // Has to follow both readers, since it acts on which paths they named, and to precede the
  // opening of any file whose path it completes.
  apply_path_defaults(run_settings);
  read_configuration(run_settings, ctx.addresses);
  check_record check;
  if (run_settings.check) check_configuration(check, ctx);

  // Stays empty without the toss filter; next_area is handed the list either way.
  toss_list_record toss_list;
  if (run_settings.toss_filter) read_toss_log(run_settings, toss_list);
  dos_file* report = open_report(run_settings);
  // Opened after the report, so when neither file can be opened the run ends with 252, not 254.
  dos_file& areas = open_areas_file(run_settings);

  read_areas_header(run_settings, areas);
  area_entry area;
  while (next_area(ctx, toss_list, areas, area)) {
    if (run_settings.check) {
      check_area(ctx, check, area);
    } else {
      process_area(ctx, run, area, report);
    }
  }

  if (!run_settings.quiet) std::fputs("---\n", stdout);
  if (run_settings.dry_run && !run_settings.check) print_dry_run_total(ctx.dry_run);
  // Closes the report and the areas file while the lock is still held; end_live_run lets go of it
  // last.
  close_all_files();
  release_toss_list(toss_list);
  // Worked out before end_live_run, which writes the code into the log's end event and returns it
  // unchanged.
  const int code = run_settings.check ? finish_check(check, ctx.tally) : finish_run(ctx.tally);
  return end_live_run(run, code);
}
