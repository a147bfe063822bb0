#pragma once
// FIFOs, symbolic links and Unix sockets in fixture trees: what the POSIX
// hosts have beside files and directories. A test that needs them skips
// where the host has none (no_special_files says why).

#include <string>

#ifdef _WIN32
inline constexpr const char* no_special_files =
    "no FIFOs, Unix sockets or symbolic links for a test to make on Windows";
#else
inline constexpr const char* no_special_files = nullptr;
#endif

// Each true when made.
bool make_fifo(const std::string& path, unsigned mode);
bool make_symlink(const std::string& target, const std::string& path);

// A Unix socket bound at `path`, listening when `listens`, closed at the
// end of its scope. Throws when it cannot be made.
struct bound_socket {
  int fd = -1;
  bound_socket(const std::string& path, bool listens);
  ~bound_socket();
  bound_socket(const bound_socket&) = delete;
  bound_socket& operator=(const bound_socket&) = delete;
};
