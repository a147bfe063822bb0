#pragma once
// What the Win32 host layer shares between its files: UTF-8 paths made
// UTF-16 for the wide APIs, and the system's errors made errno values.
// Not for the layers above.

#include <windows.h>

#include <string>
#include <string_view>

// `path` (UTF-8, '/' or '\' separators) as the wide APIs take it:
// backslashes, and the \\?\ form once it is too long for the plain one.
std::wstring wide_path(std::string_view path);

// UTF-8 and UTF-16 texts, each the other's.
std::wstring wide_text(std::string_view text);
std::string utf8_text(std::wstring_view text);

// The errno value that stands for a Win32 error code.
int errno_of(DWORD error);

// Sets errno from GetLastError(); returns false, for `return failed();`.
bool failed();
