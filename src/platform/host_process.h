#pragma once
// The process and its clocks, as the host tells them.

#include <cstdint>
#include <string>

// Readies the process before anything is read or printed: standard output
// and error carry the program's bytes as they are (no line ends added), and
// `argv` holds the arguments in UTF-8.
void start_host_process(int& argc, char**& argv);

// The environment variable `name` into `value`, in UTF-8; false when it is
// not set.
bool read_host_env(const char* name, std::string& value);

// This process's id.
long long process_id();

// Nanoseconds of a clock that only goes forward, from some fixed start.
std::int64_t monotonic_ns();

struct local_time {
  int year = 0, month = 0, day = 0;  // month and day from 1
  int hour = 0, minute = 0, second = 0;
};

// The wall clock now, in the local time zone.
local_time local_time_now();

// Waits `ns` nanoseconds, however often a signal interrupts the wait.
void sleep_ns(std::int64_t ns);
