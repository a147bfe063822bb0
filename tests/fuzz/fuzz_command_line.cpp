// The environment and the command line. Input: words separated by NUL bytes;
// a first word "=value" sets KESTRAN to value. Afterwards every text of the
// settings is terminated within its field, every flag is 0 or 1, and the
// paths hold no lower-case letter; the long options answer help exactly when
// a help word is given, refuse only "--" words, and keep their values as
// written.

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "driver/command_line.h"
#include "driver/long_options.h"
#include "driver/paths.h"
#include "fuzz_support.h"
#include "platform/ascii.h"

namespace {

bool upper_path(const std::string& path) {
  for (char c : path)
    if (c >= 'a' && c <= 'z') return false;
  return true;
}

bool flag(std::int16_t f) {
  return f == 0 || f == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_state();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  while (!rest.empty()) {
    std::size_t at = rest.find('\0');
    words.emplace_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 1);
  }
  std::size_t first = 0;
  if (!words.empty() && !words[0].empty() && words[0][0] == '=') {
    setenv("KESTRAN", words[0].c_str() + 1, 1);
    first = 1;
  }

  std::vector<char*> argv{const_cast<char*>("vornikal")};
  bool help_given = false;
  for (std::size_t i = first; i < words.size(); ++i) {
    argv.push_back(words[i].data());
    help_given = help_given || is_help_word(words[i]);
  }
  long_options_record long_options;
  command_reading command =
      read_long_options(long_options, settings, static_cast<int>(argv.size()), argv.data());
  fuzz_check((command.kind == command_kind::help) == help_given, "help answered wrongly");
  if (command.kind == command_kind::unknown_option || command.kind == command_kind::bad_value) {
    // Else a long option's name after one lead character, with its spelling.
    fuzz_check(command.argument && (std::strncmp(command.argument, "--", 2) == 0 ||
                                    (command.kind == command_kind::unknown_option &&
                                     command.meant.starts_with("--") &&
                                     same_letters(std::string_view(command.meant).substr(2),
                                                  std::string_view(command.argument + 1)))),
               "a word not beginning \"--\" was refused");
  }
  fuzz_check(long_options.lock_wait_seconds >= 0 && long_options.lock_wait_seconds <= 99999999,
             "lock wait out of range");
  for (const std::string* value : {&long_options.log_path, &long_options.lock_path}) {
    if (value->empty()) continue;
    bool written = false;
    for (std::size_t i = first; i < words.size(); ++i) {
      std::string_view w(words[i]);
      written =
          written || (w.size() >= value->size() && w.substr(w.size() - value->size()) == *value);
    }
    fuzz_check(written, "a long option's value is not as written");
  }

  int end = run_guarded([&] {
    read_environment(settings);
    for (std::size_t i = first; i < words.size(); ++i) {
      // Exactly as long as the word, like an argv entry, so a write past it shows.
      char* argument = static_cast<char*>(std::malloc(words[i].size() + 1));
      std::memcpy(argument, words[i].c_str(), words[i].size() + 1);
      parse_option(settings, argument);
      std::free(argument);
    }
    apply_path_defaults(settings);
  });
  fuzz_check(end == ran_to_end, "the command line ended the run");

  const settings_record& s = settings;
  fuzz_check(upper_path(s.config_path) && upper_path(s.areas_path) && upper_path(s.default_path) &&
                 upper_path(s.toss_log_path) && upper_path(s.report_path),
             "a path is not terminated or not upper case");
  fuzz_check(terminated(s.tear_text) && terminated(s.origin_address), "a text is not terminated");
  fuzz_check(flag(s.tear_guard) && flag(s.drop_tear) && flag(s.sign_tear) && flag(s.rename_tear) &&
                 flag(s.fix_sysop) && flag(s.toss_filter) && flag(s.default_path_given) &&
                 flag(s.areas_path_given) && flag(s.config_path_given) &&
                 flag(s.skip_address_check) && flag(s.quiet) && flag(s.quick_check) &&
                 flag(s.section_mode) && flag(s.origin_enabled) && flag(s.zonegate) &&
                 flag(s.zonegate_keep_old) && flag(s.passthrough) && flag(s.dry_run),
             "a flag is neither 0 nor 1");
  fuzz_check(s.report_mode >= 0 && s.report_mode <= 2, "report_mode out of range");
  fuzz_check(s.config_path_given || s.default_path_given || s.config_path == "CONFIG.ZEZ",
             "config_path changed without /C, /P or KESTRAN");
  return 0;
}
