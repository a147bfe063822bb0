// The file calls of the host layer on Windows.

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/host_calls.h"
#include "platform/win32/win32_dir.h"
#include "platform/win32/win32_text.h"

namespace {

HANDLE handle_of(host_file f) {
  return reinterpret_cast<HANDLE>(f.handle);
}

// Tossers, editors and mailers keep working on a file this process has
// open, as they do beside each other.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD access_of(open_mode mode) {
  switch (mode) {
    case open_mode::read:
      return GENERIC_READ;
    case open_mode::read_write:
    case open_mode::read_write_empty:
      return GENERIC_READ | GENERIC_WRITE;
    case open_mode::write_empty:
      return GENERIC_WRITE;
    case open_mode::append:
    case open_mode::append_lines:
      // Append access alone: every write goes to the end, whoever else writes.
      return FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    case open_mode::read_append:
      return GENERIC_READ | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  }
  return GENERIC_READ;
}

DWORD disposition_of(open_mode mode, open_how how) {
  const bool empties = mode == open_mode::write_empty || mode == open_mode::read_write_empty;
  switch (how) {
    case open_how::existing:
    case open_how::existing_not_link:
      return empties ? TRUNCATE_EXISTING : OPEN_EXISTING;
    case open_how::create_new:
      return CREATE_NEW;
    case open_how::lock_file:
      return empties ? CREATE_ALWAYS : OPEN_ALWAYS;
  }
  return OPEN_EXISTING;
}

OVERLAPPED at_offset(std::int64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return o;
}

// The byte range each lock kind covers. The lock file's lies far past any
// text it holds: Windows locks are mandatory, and others must still read
// the holder's process id.
struct lock_range {
  std::uint64_t start, length;
};
lock_range range_of(lock_kind kind) {
  switch (kind) {
    case lock_kind::first_byte:
      return {0, 1};
    case lock_kind::whole_file:
      return {0, ~std::uint64_t{0}};
    case lock_kind::lock_file:
      return {0x7FFFFFFF00000000ull, 1};
  }
  return {0, 1};
}

bool lock_range_now(HANDLE h, lock_kind kind) {
  lock_range r = range_of(kind);
  OVERLAPPED o = at_offset(static_cast<std::int64_t>(r.start));
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    static_cast<DWORD>(r.length & 0xFFFFFFFFu), static_cast<DWORD>(r.length >> 32),
                    &o) != 0;
}

void unlock_range(HANDLE h, lock_kind kind) {
  lock_range r = range_of(kind);
  OVERLAPPED o = at_offset(static_cast<std::int64_t>(r.start));
  UnlockFileEx(h, 0, static_cast<DWORD>(r.length & 0xFFFFFFFFu), static_cast<DWORD>(r.length >> 32),
               &o);
}

bool file_information(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileInformationByHandle(h, &info) != 0 || failed();
}

}  // namespace

bool close_host_file(host_file& f) {
  if (!file_is_open(f)) return true;
  bool closed = CloseHandle(handle_of(f)) != 0 || failed();
  f = host_file{};
  return closed;
}

entry_type probe_file(host_file f, std::int64_t& size) {
  HANDLE h = handle_of(f);
  SetLastError(ERROR_SUCCESS);
  DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != ERROR_SUCCESS) {
    failed();
    return entry_type::none;
  }
  if (type != FILE_TYPE_DISK) {
    size = 0;
    return entry_type::other;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!file_information(h, info)) return entry_type::none;
  size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  return info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? entry_type::directory
                                                          : entry_type::regular;
}

bool is_regular_file(host_file f) {
  std::int64_t size;
  return probe_file(f, size) == entry_type::regular;
}

bool same_file(host_file f, const char* path) {
  // The file's identity is its volume and index: MinGW's stat and fstat
  // disagree on the device, and give no inode at all.
  HANDLE named = CreateFileW(wide_path(path).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return failed();
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = file_information(handle_of(f), a) && file_information(named, b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
              a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

host_file open_file_at(dir_handle dir, const char* path, open_mode mode, open_how how) {
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (how == open_how::existing_not_link || how == open_how::lock_file)
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = CreateFileW(wide_path(path_in(dir, path)).c_str(), access_of(mode), share_all, nullptr,
                         disposition_of(mode, how), flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return {};
  }
  if (flags & FILE_FLAG_OPEN_REPARSE_POINT) {
    BY_HANDLE_FILE_INFORMATION info;
    if (file_information(h, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // Opened the link itself: not through a link, as O_NOFOLLOW refuses it.
      CloseHandle(h);
      errno = ELOOP;
      return {};
    }
  }
  return host_file{reinterpret_cast<std::intptr_t>(h)};
}

std::int64_t read_some_at(host_file f, void* buffer, std::size_t n, std::int64_t offset) {
  OVERLAPPED o = at_offset(offset);
  DWORD got = 0;
  const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
  if (ReadFile(handle_of(f), buffer, want, &got, &o)) return got;
  // Reading at or past the end is the end, not a failure.
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  failed();
  return -1;
}

std::int64_t write_some_at(host_file f, const void* data, std::size_t n, std::int64_t offset) {
  OVERLAPPED o = at_offset(offset);
  DWORD put = 0;
  const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
  if (WriteFile(handle_of(f), data, want, &put, &o)) return put;
  failed();
  return -1;
}

std::int64_t write_two_some_at(host_file f, const void* a, std::size_t na, const void* b,
                               std::size_t nb, std::int64_t offset) {
  // One write, as one call writes both pieces on POSIX: a kill never leaves
  // the first without the second.
  std::string both;
  try {
    both.reserve(na + nb);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  both.append(static_cast<const char*>(a), na).append(static_cast<const char*>(b), nb);
  return write_some_at(f, both.data(), both.size(), offset);
}

std::int64_t append_some(host_file f, const void* data, std::size_t n) {
  DWORD put = 0;
  const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
  if (WriteFile(handle_of(f), data, want, &put, nullptr)) return put;
  failed();
  return -1;
}

bool append_once(host_file f, std::string_view text) {
  return append_some(f, text.data(), text.size()) == static_cast<std::int64_t>(text.size());
}

bool set_file_size(host_file f, std::int64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  return SetFileInformationByHandle(handle_of(f), FileEndOfFileInfo, &end, sizeof end) != 0 ||
         failed();
}

lock_state try_host_lock(host_file f, lock_kind kind) {
  if (lock_range_now(handle_of(f), kind)) return lock_state::taken;
  DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return lock_state::held_by_other;
  errno = errno_of(error);
  return lock_state::failed;
}

void release_host_lock(host_file f, lock_kind kind) {
  unlock_range(handle_of(f), kind);
}

bool host_lock_held_by_other(host_file f, lock_kind kind) {
  // Windows cannot ask: a lock taken and let go at once tells.
  if (!lock_range_now(handle_of(f), kind)) return GetLastError() == ERROR_LOCK_VIOLATION;
  unlock_range(handle_of(f), kind);
  return false;
}
