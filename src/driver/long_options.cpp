#include "driver/long_options.h"

#include <utility>

#include "config/settings.h"
#include "platform/ascii.h"

namespace {

// Seconds of --lock-wait: decimal digits only (no sign), at most eight, so
// that the deadline never overflows.
bool parse_seconds(std::string_view text, int& seconds) {
  if (text.empty() || text.size() > 8) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  seconds = value;
  return true;
}

// Applies one "--" word; false with `kind` set when it is unknown or bad.
bool apply_long_option(long_options_record& options, settings_record& settings,
                       std::string_view word, command_kind& kind, bool& version) {
  std::string_view name = word.substr(2);
  std::string_view value;
  bool has_value = false;
  if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
    has_value = true;
  }
  kind = command_kind::bad_value;
  if (name == "help") return false;  // "--help" itself is a help word
  if (name == "dry-run" || name == "check" || name == "version") {
    if (has_value) return false;
    if (name == "version") {
      version = true;
    } else if (name == "check") {
      // A check is a dry run that shows one line per area instead.
      settings.check = 1;
      settings.dry_run = 1;
    } else {
      settings.dry_run = 1;
    }
    return true;
  }
  if (name == "log" || name == "lock-file") {
    if (value.empty()) return false;
    (name == "log" ? options.log_path : options.lock_path) = value;
    return true;
  }
  if (name == "lock-wait") return parse_seconds(value, options.lock_wait_seconds);
  kind = command_kind::unknown_option;
  return false;
}

constexpr std::string_view long_names[] = {"dry-run",   "check", "log",    "lock-file",
                                           "lock-wait", "help",  "version"};

// "--" and the name of our long option that `word`, written with one lead
// character, spells (ignoring case, up to "="), with its value as written;
// empty when it spells none. The DOS reader would take such a word for an
// unknown letter and ignore it, so a typo would make a real run.
std::string meant_long_option(std::string_view word) {
  if (word.size() < 2 || (word[0] != '-' && word[0] != '/')) return {};
  std::string_view rest = word.substr(1);
  std::string_view name = rest.substr(0, rest.find('='));
  for (std::string_view long_name : long_names) {
    if (same_letters(name, long_name)) {
      std::string meant = "--";
      meant.append(long_name);
      meant.append(rest.substr(name.size()));
      return meant;
    }
  }
  return {};
}

}  // namespace

bool is_help_word(std::string_view word) {
  return word == "--help" || word == "-h" || word == "-?" || word == "/?";
}

command_reading read_long_options(long_options_record& options, settings_record& settings, int argc,
                                  char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (is_help_word(argv[i])) return {command_kind::help, nullptr, {}};
  }
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view word(argv[i]);
    if (word.substr(0, 2) != "--") {
      std::string meant = meant_long_option(word);
      if (!meant.empty()) return {command_kind::unknown_option, argv[i], std::move(meant)};
      continue;
    }
    command_kind kind;
    if (!apply_long_option(options, settings, word, kind, version)) return {kind, argv[i], {}};
  }
  return {version ? command_kind::version : command_kind::run, nullptr, {}};
}
