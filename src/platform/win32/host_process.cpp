// The process, clock and console calls of the host layer on Windows.

#include "platform/host_process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/held_files.h"
#include "platform/host_calls.h"
#include "platform/win32/win32_text.h"

namespace {

// Ctrl-C, Ctrl-Break, a closed console, a log-off or a shutdown end the
// process as the ending signals do on POSIX: the lock file is emptied first.
BOOL WINAPI empty_on_console_event(DWORD) {
  if (held_files.lock_held) {
    // Handles fit in 32 bits on 64-bit Windows, as the record holds them.
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(held_files.lock_handle));
    FILE_END_OF_FILE_INFO end{};
    SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end);
  }
  held_files.lock_held = 0;
  return FALSE;  // the default handler then ends the process
}

// The arguments in UTF-8, for the life of the process.
struct utf8_arguments {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

}  // namespace

void start_host_process(int& argc, char**& argv) {
  // Text mode would make every LF a CR LF, in reports as in the lists that
  // scripts read.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The C library buffers standard error when it is no console; each
  // warning must reach a shared log where it was written.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return;  // the system's own code page, then
  static utf8_arguments arguments;
  for (int i = 0; i < count; ++i) arguments.texts.push_back(utf8_text(wide[i]));
  LocalFree(wide);
  for (std::string& t : arguments.texts) arguments.pointers.push_back(t.data());
  arguments.pointers.push_back(nullptr);
  argc = count;
  argv = arguments.pointers.data();
}

bool read_host_env(const char* name, std::string& value) {
  const std::wstring wide_name = wide_text(name);
  DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0) return false;
  std::wstring wide(n, L'\0');
  n = GetEnvironmentVariableW(wide_name.c_str(), wide.data(), n);
  wide.resize(n);
  value = utf8_text(wide);
  return true;
}

long long process_id() {
  return static_cast<long long>(GetCurrentProcessId());
}

std::int64_t monotonic_ns() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  const std::int64_t f = frequency.QuadPart;
  return count.QuadPart / f * 1'000'000'000 + count.QuadPart % f * 1'000'000'000 / f;
}

local_time local_time_now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

void sleep_ns(std::int64_t ns) {
  // Rounded up, so that a wait is never shorter than asked.
  Sleep(static_cast<DWORD>((ns + 999'999) / 1'000'000));
}

void empty_lock_file_on_ending_signals() {
  if (held_files.handlers_installed) return;
  held_files.handlers_installed = true;
  SetConsoleCtrlHandler(empty_on_console_event, TRUE);
}
