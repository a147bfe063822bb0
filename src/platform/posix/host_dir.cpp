// The directory and name calls of the host layer on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_calls.h"

static_assert(host_path_max == PATH_MAX);

namespace {

int at_of(dir_handle dir) {
  // A handle of -1 means no held directory: relative paths then start at the current one.
  return dir.handle == -1 ? AT_FDCWD : static_cast<int>(dir.handle);
}

DIR* dir_of(dir_listing listing) {
  return static_cast<DIR*>(listing.handle);
}

entry_type type_of(mode_t mode) {
  if (S_ISREG(mode)) return entry_type::regular;
  if (S_ISDIR(mode)) return entry_type::directory;
  if (S_ISLNK(mode)) return entry_type::link;
  return entry_type::other;
}

entry_type listed_type(unsigned char d_type) {
  switch (d_type) {
    case DT_REG:
      return entry_type::regular;
    case DT_DIR:
      return entry_type::directory;
    case DT_LNK:
      return entry_type::link;
    case DT_UNKNOWN:
      // Some file systems do not report a type; this stays apart from `other`, which is a known
      // answer.
      return entry_type::unknown;
    default:
      return entry_type::other;
  }
}

}  // namespace

dir_handle hold_dir(const char* path, bool& readable) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  // Settled before the second open: a directory that may be searched but not read yields a valid
  // handle with `readable` false. Such an O_PATH handle serves openat and fstatat, but cannot be
  // listed.
  readable = fd >= 0;
  // Only as a place: files in it can still be opened by name.
  if (fd < 0 && errno == EACCES) fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  return dir_handle{fd};
}

void let_go_dir(dir_handle dir) {
  if (dir.handle != -1) ::close(static_cast<int>(dir.handle));
}

bool dir_can_be_listed(const char* path) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

entry_type probe_entry(dir_handle dir, const char* path, bool follow) {
  struct stat st;
  // Without `follow` a link is reported as itself. On failure errno keeps the cause, which
  // is_dangling_link reads.
  if (::fstatat(at_of(dir), path, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return entry_type::none;
  return type_of(st.st_mode);
}

bool may_write_file(const char* path) {
  // Also false when the file does not exist.
  return ::access(path, W_OK) == 0;
}

bool may_create_in(const char* dir_path) {
  // Adding a name to a directory takes search permission as well as write permission.
  return ::access(dir_path, W_OK | X_OK) == 0;
}

dir_listing open_listing(const char* path) {
  // opendir refuses an empty path, so it is made the current directory.
  return dir_listing{::opendir(*path ? path : ".")};
}

dir_listing listing_of(dir_handle dir) {
  // On success the listing owns the descriptor and close_listing closes it, so let_go_dir must not
  // be called on `dir` as well. On failure the caller still owns it.
  return dir_listing{::fdopendir(static_cast<int>(dir.handle))};
}

bool next_entry(dir_listing listing, listed_entry& entry) {
  // readdir returns null both at the end and on an error; with errno cleared first, a caller can
  // tell them apart.
  errno = 0;
  const dirent* e = ::readdir(dir_of(listing));
  if (!e) return false;
  entry.name = e->d_name;
  entry.type = listed_type(e->d_type);
  return true;
}

void rewind_listing(dir_listing listing) {
  ::rewinddir(dir_of(listing));
}

void close_listing(dir_listing listing) {
  if (listing.handle) ::closedir(dir_of(listing));
}

dir_handle dir_of_listing(dir_listing listing) {
  // The handle is only borrowed: it still belongs to the listing and ends with it.
  return dir_handle{::dirfd(dir_of(listing))};
}

bool current_dir(std::string& path) {
  char cwd[PATH_MAX];
  // Fails when the current directory was removed or its path does not fit.
  if (!::getcwd(cwd, sizeof cwd)) return false;
  path = cwd;
  return true;
}

bool native_drive_root(char, std::string&) {
  // No drive letters here: a drive is what VORNIKAL_DRIVE_<X> maps.
  return false;
}
