#include "driver/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/settings.h"
#include "platform/ascii.h"
#include "platform/diagnostic.h"
#include "platform/text_copy.h"

namespace {

// Stores a path option in upper case. A path that does not fit is kept cut
// but flagged, so that opening it fails instead of opening another file.
template <std::size_t N>
void store_path(char (&field)[N], std::int16_t& too_long, std::string& whole,
                std::string_view text) {
  too_long = copy_text(field, text) ? 0 : 1;
  for (char& c : field) c = upper_ascii(c);
  whole.clear();
  if (too_long) {
    // Kept whole for the error that names it.
    whole.assign(text);
    for (char& c : whole) c = upper_ascii(c);
  }
}

void print_unless_quiet(const char* line) {
  if (!settings.quiet) std::fputs(line, stdout);
}

void apply_tear_mode(std::string_view text) {
  // A CR would end the new tear line inside a message; a later run would
  // read the rest as another line.
  text = text.substr(0, text.find('\r'));
  if (text.empty()) return;
  char mode = text[0];
  if (mode < '0' || mode > '8') {
    copy_text(settings.tear_text, text);  // a display text: cut to fit
    return;
  }
  std::string_view name = text.substr(1);
  bool named = !name.empty();
  switch (mode) {
    case '0':
      settings.tear_guard = 0;
      settings.drop_tear = 1;
      settings.sign_tear = 0;
      break;
    case '1':
      settings.tear_guard = 0;
      settings.sign_tear = 0;
      break;
    case '2':
      settings.drop_tear = 1;
      settings.sign_tear = 0;
      if (named) settings.rename_tear = 1;
      break;
    case '3':
      settings.sign_tear = 0;
      break;
    case '4':
      break;
    case '5':
      if (named) settings.rename_tear = 1;
      break;
    case '6':
      settings.sign_tear = 0;
      if (named) settings.rename_tear = 1;
      break;
    case '7':
      settings.tear_guard = 0;
      if (named) settings.rename_tear = 1;
      break;
    case '8':
      settings.tear_guard = 0;
      settings.sign_tear = 0;
      if (named) settings.rename_tear = 1;
      break;
  }
  if (named) copy_text(settings.tear_text, name);
}

void apply_origin_address(std::string_view text) {
  char address[sizeof settings.origin_address];
  if (!copy_text(address, text)) {
    // An address is never cut: a cut one would name another system.
    diagnostic("Warning: origin address too long, ignored: %.*s\n", static_cast<int>(text.size()),
               text.data());
    return;
  }
  copy_text(settings.origin_address, address);
  settings.origin_enabled = 1;
  if (!settings.quiet) std::printf("Origin address is %s\n", settings.origin_address);
}

}  // namespace

void read_environment() {
  settings.section_mode = 0;
  const char* value = std::getenv("KESTRAN");
  if (!value) return;
  settings.section_mode = 1;
  store_path(settings.config_path, settings.config_path_too_long, whole_paths.config_path, value);
  settings.config_path_given = 1;
}

void parse_option(char* argument) {
  std::string_view word(argument);
  std::size_t start = word.find_first_not_of('\n');
  if (start == std::string_view::npos) return;
  word.remove_prefix(start);
  word = word.substr(0, word.find('\n'));
  if (word.size() < 2 || (word[0] != '/' && word[0] != '-')) return;

  char letter = upper_ascii(word[1]);
  std::string_view text = word.substr(2);
  switch (letter) {
    case '#':
      settings.passthrough = 1;
      print_unless_quiet("Process passthrough areas\n");
      break;
    case 'A':
      store_path(settings.areas_path, settings.areas_path_too_long, whole_paths.areas_path, text);
      settings.areas_path_given = 1;
      break;
    case 'C':
      store_path(settings.config_path, settings.config_path_too_long, whole_paths.config_path,
                 text);
      settings.config_path_given = 1;
      settings.section_mode = 0;
      break;
    case 'E':
      if (!text.empty() && text[0] == '+') {
        store_path(settings.report_path, settings.report_path_too_long, whole_paths.report_path,
                   text.substr(1));
        settings.report_mode = 2;
      } else {
        store_path(settings.report_path, settings.report_path_too_long, whole_paths.report_path,
                   text);
        settings.report_mode = 1;
      }
      break;
    case 'F':
      store_path(settings.toss_log_path, settings.toss_log_path_too_long, whole_paths.toss_log_path,
                 text);
      settings.toss_filter = 1;
      break;
    case 'G':
      print_unless_quiet("Zonegate option: strip from ALL messages\n");
      if (!text.empty() && text[0] == '1') {
        settings.zonegate_keep_old = 1;
        print_unless_quiet("  (retain old origin with leading '#')\n");
      }
      settings.zonegate = 1;
      settings.tear_guard = 0;
      break;
    case 'I':
      settings.skip_address_check = 1;
      break;
    case 'O':
      apply_origin_address(text);
      break;
    case 'P':
      store_path(settings.default_path, settings.default_path_too_long, whole_paths.default_path,
                 text);
      settings.default_path_given = 1;
      if (!settings.quiet) std::printf("Default path is %s\n", settings.default_path);
      break;
    case 'Q':
      settings.quiet = 1;
      break;
    case 'S':
      settings.fix_sysop = 1;
      break;
    case 'T':
      apply_tear_mode(text);
      break;
    case 'Z':
      settings.quick_check = 1;
      break;
    default:
      break;
  }
}
