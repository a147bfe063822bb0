// The directory and name calls of the host layer on Windows.

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host_calls.h"
#include "platform/win32/win32_dir.h"
#include "platform/win32/win32_text.h"

static_assert(host_path_max >= MAX_PATH);

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A listing: FindFirstFileExW's entries, one ahead.
struct win_listing {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool pending = false;  // `data` holds an entry not handed out yet
  std::wstring pattern;  // the directory and "*"
  held_dir* dir = nullptr;
  std::string name;  // the last entry's name, UTF-8
  int error = 0;     // errno of a failed read, told when the entries before it are out
};

win_listing* listing_state(dir_listing listing) {
  return static_cast<win_listing*>(listing.handle);
}

// Only links and mount points are links; other reparse points (a cloud
// file's placeholder, a deduplicated file) are what they hold.
bool is_link_tag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

entry_type type_of_attributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DEVICE) return entry_type::other;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return entry_type::directory;
  return entry_type::regular;
}

// Starts (or starts again) the search; false, with errno, when the
// directory cannot be listed. An empty one (a drive's root) is no failure.
bool start_find(win_listing& l) {
  if (l.find != INVALID_HANDLE_VALUE) FindClose(l.find);
  l.pending = false;
  l.error = 0;
  l.find = FindFirstFileExW(l.pattern.c_str(), FindExInfoBasic, &l.data, FindExSearchNameMatch,
                            nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (l.find != INVALID_HANDLE_VALUE) {
    l.pending = true;
    return true;
  }
  if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  return failed();
}

dir_listing listing_from(held_dir* dir) {
  auto* l = new win_listing;
  l->dir = dir;
  std::string pattern = dir->path.empty() ? std::string("*") : dir->path + "*";
  l->pattern = wide_path(pattern);
  if (!start_find(*l)) {
    int error = errno;
    l->dir = nullptr;
    delete l;
    errno = error;
    return {};
  }
  return dir_listing{l};
}

std::string with_separator(const char* path) {
  std::string p = path;
  if (!p.empty() && p.back() != '/' && p.back() != '\\') p.push_back('/');
  return p;
}

}  // namespace

dir_handle hold_dir(const char* path, bool& readable) {
  const std::wstring wide = wide_path(path);
  HANDLE h = CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  readable = h != INVALID_HANDLE_VALUE;
  // Only as a place: files in it can still be opened by name.
  if (!readable && GetLastError() == ERROR_ACCESS_DENIED)
    h = CreateFileW(wide.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                    nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    errno = ENOTDIR;
    return {};
  }
  auto* d = new held_dir;
  d->handle = h;
  d->path = with_separator(path);
  return dir_handle{reinterpret_cast<std::intptr_t>(d)};
}

void let_go_dir(dir_handle dir) {
  held_dir* d = held_of(dir);
  if (!d) return;
  if (d->handle != INVALID_HANDLE_VALUE) CloseHandle(d->handle);
  delete d;
}

bool dir_can_be_listed(const char* path) {
  held_dir place;
  place.path = with_separator(*path ? path : ".");
  dir_listing l = listing_from(&place);
  if (!l.handle) return false;
  listing_state(l)->dir = nullptr;  // not the listing's to let go
  close_listing(l);
  return true;
}

entry_type probe_entry(dir_handle dir, const char* path, bool follow) {
  const std::wstring wide = wide_path(path_in(dir, path));
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    failed();
    return entry_type::none;
  }
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return type_of_attributes(data.dwFileAttributes);
  WIN32_FIND_DATAW found;
  HANDLE f = FindFirstFileW(wide.c_str(), &found);
  bool link = f != INVALID_HANDLE_VALUE && is_link_tag(found.dwReserved0);
  if (f != INVALID_HANDLE_VALUE) FindClose(f);
  if (!link) return type_of_attributes(data.dwFileAttributes);
  if (!follow) return entry_type::link;
  // What the link leads to; a link that points nowhere is none.
  HANDLE h = CreateFileW(wide.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return entry_type::none;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(h, &info) != 0;
  if (!known) failed();
  CloseHandle(h);
  return known ? type_of_attributes(info.dwFileAttributes) : entry_type::none;
}

bool may_write_file(const char* path) {
  // Opened for writing and closed again: nothing is written, no time set.
  HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed();
  CloseHandle(h);
  return true;
}

bool may_create_in(const char* dir_path) {
  DWORD attributes = GetFileAttributesW(wide_path(*dir_path ? dir_path : ".").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failed();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

dir_listing open_listing(const char* path) {
  auto* place = new held_dir;
  place->path = with_separator(*path ? path : "");
  dir_listing l = listing_from(place);
  if (!l.handle) delete place;
  return l;
}

dir_listing listing_of(dir_handle dir) {
  return listing_from(held_of(dir));
}

bool next_entry(dir_listing listing, listed_entry& entry) {
  win_listing& l = *listing_state(listing);
  errno = 0;
  if (!l.pending) {
    errno = l.error;
    return false;
  }
  l.name = utf8_text(l.data.cFileName);
  entry.name = l.name.c_str();
  const DWORD attributes = l.data.dwFileAttributes;
  entry.type = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(l.data.dwReserved0)
                   ? entry_type::link
                   : type_of_attributes(attributes);
  if (!FindNextFileW(l.find, &l.data)) {
    // The end is known one entry ahead; a failure shows at the next call.
    l.pending = false;
    const DWORD error = GetLastError();
    l.error = error == ERROR_NO_MORE_FILES ? 0 : errno_of(error);
  }
  return true;
}

void rewind_listing(dir_listing listing) {
  start_find(*listing_state(listing));
}

void close_listing(dir_listing listing) {
  win_listing* l = listing_state(listing);
  if (!l) return;
  if (l->find != INVALID_HANDLE_VALUE) FindClose(l->find);
  if (l->dir) let_go_dir(dir_handle{reinterpret_cast<std::intptr_t>(l->dir)});
  delete l;
}

dir_handle dir_of_listing(dir_listing listing) {
  return dir_handle{reinterpret_cast<std::intptr_t>(listing_state(listing)->dir)};
}

bool current_dir(std::string& path) {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return failed();
  std::wstring wide(n, L'\0');
  n = GetCurrentDirectoryW(n, wide.data());
  if (n == 0) return failed();
  wide.resize(n);
  path = utf8_text(wide);
  for (char& c : path)
    if (c == '\\') c = '/';
  return true;
}
