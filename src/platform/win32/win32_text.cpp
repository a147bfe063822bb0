/*
 * Turns text and errors between the layer's form (UTF-8, errno) and that of the wide APIs. Paths
 * go through wide_path, which builds on wide_text and adds the long form where needed; names the
 * system returns come back through utf8_text. After a failed call, failed() passes the thread's
 * last error through errno_of.
 */
#include "platform/win32/win32_text.h"

#include <cerrno>

namespace {

// Below this the plain form is taken as it is (CreateDirectoryW's limit,
// which is lower than MAX_PATH).
constexpr std::size_t plain_path_max = 248;

}  // namespace

std::wstring wide_text(std::string_view text) {
  if (text.empty()) return {};
  // Asked without a buffer, the call returns the length needed. The size is given, so no closing
  // null is counted, and a failure (0) gives an empty text.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string utf8_text(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::wstring wide_path(std::string_view path) {
  std::wstring wide = wide_text(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  // A path already in the long form is left alone, or it would get the prefix twice.
  if (wide.size() < plain_path_max || wide.starts_with(L"\\\\?\\")) return wide;
  // The long form takes no relative part and no "." or "..": the system
  // makes the full path first.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // Without a full path the plain form goes on, and the caller's own call reports what is wrong.
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  // The first call counts the closing null and this one does not: for C:\dir, 7 and then 6. The
  // resize drops it.
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  // A share's two backslashes give way to the prefix: \\server\share\x becomes
  // \\?\UNC\server\share\x.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_DRIVE_LOCKED:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_NOT_LOCKED:
      return ENOLCK;
    default:
      // A fault of the disk, the network or the device: a later run may not
      // meet it again.
      return EIO;
  }
}

// Call it straight after the failing call: another Win32 call between them, even CloseHandle, may
// replace the last error.
bool failed() {
  errno = errno_of(GetLastError());
  return false;
}
