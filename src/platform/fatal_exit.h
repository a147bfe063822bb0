#pragma once
// The one way a run ends in error.

// Writes the printf-style message and a line end through diagnostic() (after
// flushing standard output), closes every file the program opened and ends
// the process with `code`. Memory is left to the end of the process.
[[noreturn]] void fatal_exit(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// fatal_exit for an error that names a file: the error line, then the hint
// line for the failure recorded in path_failure, then the end as above.
[[noreturn]] void fatal_path_exit(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Called by fatal_exit with the exit code before the process ends, when set.
// A hook that returns lets the process end; one that throws takes the run
// back to its caller (the fuzz targets do).
using fatal_exit_hook_type = void (*)(int code);
extern fatal_exit_hook_type fatal_exit_hook;
