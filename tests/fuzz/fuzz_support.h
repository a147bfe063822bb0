#pragma once
// Shared pieces of the fuzz targets: a guard that turns the program's exits
// into a return, the reset of process-wide state between inputs, and the
// framing of one input into several parts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/reset_state.h"

// What run_guarded() returns when the body came back normally.
constexpr int ran_to_end = -1;

// Runs body(context). Returns ran_to_end, or the exit code when the body
// ended the run through fatal_exit().
int run_guarded(void (*body)(void*), void* context);

template <typename F>
int run_guarded(F&& f) {
  return run_guarded([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

// Splits an input at each "\n--8<--\n" into at most `count` parts (the last
// keeps the rest); missing parts are empty.
std::vector<std::string_view> split_parts(const std::uint8_t* data, std::size_t size,
                                          std::size_t count);

// Applies each blank-separated word of `words` with parse_option().
void apply_options(settings_record& settings, std::string_view words);

// Adds own addresses, one "zone:net/node[.point]" per line, to `own`.
void add_addresses(own_address_record& own, std::string_view lines);

// Files in the target's own scratch directory (the current directory).
void put_file(const std::string& name, std::string_view bytes);
std::string get_file(const std::string& name);
void remove_file(const std::string& name);

// Ends the process with a report when a checked property does not hold.
void fuzz_check(bool ok, const char* what);

// Writes to the standard error the fuzzer started with (libFuzzer closes the
// target's own with -close_fd_mask).
void fuzz_report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Bytes with CR, LF and other controls made visible.
std::string visible(std::string_view bytes);

// True when a fixed text field holds a NUL within its size.
template <std::size_t N>
bool terminated(const char (&field)[N]) {
  for (char c : field)
    if (c == '\0') return true;
  return false;
}
