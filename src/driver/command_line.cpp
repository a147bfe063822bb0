/*
 * Turns the environment variable and the command-line words into settings. parse_option() cuts a
 * word down to a letter and the text behind it, offers both to the path options and then tries its
 * own switch. The options write straight into the shared settings in the order given: a later path
 * replaces an earlier one, while flags moved by different options add up. read_environment() has
 * to run first, because it would overwrite the path and section mode that a /C has set.
 */
#include "driver/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/settings.h"
#include "platform/ascii.h"
#include "platform/diagnostic.h"
#include "platform/host_process.h"
#include "platform/text_copy.h"

namespace {

// Stores a path option in upper case, whole: whether it may be used is
// told where it is opened.
void store_path(std::string& field, std::string_view text) {
  field.assign(text);
  for (char& c : field) c = upper_ascii(c);
}

void print_unless_quiet(const settings_record& settings, const char* line) {
  if (!settings.quiet) std::fputs(line, stdout);
}

// Each digit sets just the flags it moves away from the defaults and leaves the others alone, so
// several options combine: /T2 and then /T7X end with the guard off, drop_tear on, sign_tear off
// and the tear line renamed to "X".
void apply_tear_mode(settings_record& settings, std::string_view text) {
  // A CR would end the new tear line inside a message; a later run would
  // read the rest as another line.
  text = text.substr(0, text.find('\r'));
  // Covers a bare /T and a text that begins with a CR; both change nothing.
  if (text.empty()) return;
  char mode = text[0];
  // Anything but 0 to 8 in front makes the whole text the new tear text, so /T9 sets it to "9" and
  // leaves the flags as they are.
  if (mode < '0' || mode > '8') {
    copy_text(settings.tear_text, text);  // a display text: cut to fit
    return;
  }
  std::string_view name = text.substr(1);
  bool named = !name.empty();
  switch (mode) {
    // Modes 0, 1, 3 and 4 do not set rename_tear even with a name; the name is still stored below.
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
  // Without a name the tear text set so far stays.
  if (named) copy_text(settings.tear_text, name);
}

void apply_origin_address(settings_record& settings, std::string_view text) {
  // The address is tried in a buffer of the field's own size, so one that does not fit leaves an
  // address from an earlier option, and its enabled flag, untouched.
  char address[sizeof settings.origin_address];
  if (!copy_text(address, text)) {
    // An address is never cut: a cut one would name another system.
    warning("origin address too long, ignored: %.*s", static_cast<int>(text.size()), text.data());
    return;
  }
  copy_text(settings.origin_address, address);
  settings.origin_enabled = 1;
  if (!settings.quiet) std::printf("Origin address is %s\n", settings.origin_address);
}

// Applies the options that name a path; false for any other letter.
bool apply_path_option(settings_record& settings, char letter, std::string_view text) {
  switch (letter) {
    case 'A':
      store_path(settings.areas_path, text);
      settings.areas_path_given = 1;
      return true;
    case 'C':
      store_path(settings.config_path, text);
      settings.config_path_given = 1;
      // A file named by /C is not read in section mode, even when the environment variable had
      // switched that on.
      settings.section_mode = 0;
      return true;
    case 'E':
      // A "+" in front selects mode 2 and is not part of the path: /E+out.txt stores OUT.TXT. A
      // bare /E gives mode 1 with an empty path.
      settings.report_mode = !text.empty() && text[0] == '+' ? 2 : 1;
      store_path(settings.report_path, settings.report_mode == 2 ? text.substr(1) : text);
      return true;
    case 'F':
      store_path(settings.toss_log_path, text);
      settings.toss_filter = 1;
      return true;
    case 'P': {
      store_path(settings.default_path, text);
      settings.default_path_given = 1;
      // Shown as the directory's 50-byte field has always held it.
      std::string_view shown = default_path_as_held(settings);
      if (!settings.quiet)
        std::printf("Default path is %.*s\n", static_cast<int>(shown.size()), shown.data());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void read_environment(settings_record& settings) {
  settings.section_mode = 0;
  std::string value;
  // When the variable is not defined, the path and its given flag keep what they held.
  if (!read_host_env("KESTRAN", value)) return;
  settings.section_mode = 1;
  store_path(settings.config_path, value);
  settings.config_path_given = 1;
}

void parse_option(settings_record& settings, char* argument) {
  std::string_view word(argument);
  // Newlines in front are skipped and the word ends at the next one, so "\n\n/Afoo\nbar" is read
  // as "/Afoo".
  std::size_t start = word.find_first_not_of('\n');
  if (start == std::string_view::npos) return;
  word.remove_prefix(start);
  word = word.substr(0, word.find('\n'));
  // The length test comes first because word[0] here and word[1] below need two characters.
  if (word.size() < 2 || (word[0] != '/' && word[0] != '-')) return;

  // Only the letter is made upper case here. The text keeps its case, which the origin address and
  // the tear text need; store_path() raises the paths itself.
  char letter = upper_ascii(word[1]);
  std::string_view text = word.substr(2);
  if (apply_path_option(settings, letter, text)) return;
  switch (letter) {
    case '#':
      settings.passthrough = 1;
      print_unless_quiet(settings, "Process passthrough areas\n");
      break;
    case 'G':
      print_unless_quiet(settings, "Zonegate option: strip from ALL messages\n");
      // Just a "1" in front counts, so /G0 does the same as /G.
      if (!text.empty() && text[0] == '1') {
        settings.zonegate_keep_old = 1;
        print_unless_quiet(settings, "  (retain old origin with leading '#')\n");
      }
      settings.zonegate = 1;
      // Stripping zonegates also switches the tear guard off, whatever a /T before it chose.
      settings.tear_guard = 0;
      break;
    case 'I':
      settings.skip_address_check = 1;
      break;
    case 'O':
      apply_origin_address(settings, text);
      break;
    case 'Q':
      settings.quiet = 1;
      break;
    case 'S':
      settings.fix_sysop = 1;
      break;
    case 'T':
      apply_tear_mode(settings, text);
      break;
    case 'Z':
      settings.quick_check = 1;
      break;
    default:
      break;
  }
}
