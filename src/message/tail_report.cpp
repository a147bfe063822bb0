/*
 * Formats what a dry run would change and keeps the tallies in a dry_run_record owned by the
 * caller. start_report_area belongs before each area: an area is counted when a message finds
 * messages_in_area at 0, so without the reset two areas would count as one.
 */
#include "message/tail_report.h"

#include <cstdio>

void append_visible(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    // A plain char may be signed: byte 0xE9 would then widen to a negative int and print as
    // \xFFFFFFE9.
    unsigned char b = static_cast<unsigned char>(c);
    switch (b) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (b < 0x20 || b >= 0x7F) {
          char code[8];
          std::snprintf(code, sizeof code, "\\x%02X", b);
          out += code;
        } else {
          out += c;
        }
    }
  }
}

void report_would_rewrite(dry_run_record& report, bool quiet, std::string_view label,
                          std::string_view old_tail, std::string_view new_tail) {
  ++report.messages;
  if (report.messages_in_area++ == 0) ++report.areas;
  // Returns only after both counts are updated, so silent runs give the same totals.
  if (report.silent) return;
  // The progress text of the message has no line end yet.
  std::string text = quiet ? "" : "\n";
  text += "Would rewrite ";
  text += label;
  text += "\n  - ";
  append_visible(text, old_tail);
  text += "\n  + ";
  append_visible(text, new_tail);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void start_report_area(dry_run_record& report) {
  report.messages_in_area = 0;
}

void print_dry_run_total(const dry_run_record& report) {
  std::printf("Would rewrite %d messages in %d areas.\n", static_cast<int>(report.messages),
              static_cast<int>(report.areas));
}
