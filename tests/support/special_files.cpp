/*
 * Wraps the POSIX calls that make FIFOs, symbolic links and bound Unix sockets. On Windows the two
 * functions return false and the socket's constructor throws, so callers compile on both.
 */
#include "support/special_files.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstring>
#include <stdexcept>

#ifdef _WIN32

bool make_fifo(const std::string&, unsigned) {
  return false;
}

bool make_symlink(const std::string&, const std::string&) {
  return false;
}

bound_socket::bound_socket(const std::string& path, bool) {
  throw std::runtime_error(std::string(no_special_files) + ": " + path);
}

bound_socket::~bound_socket() = default;

#else

bool make_fifo(const std::string& path, unsigned mode) {
  return mkfifo(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool make_symlink(const std::string& target, const std::string& path) {
  return symlink(target.c_str(), path.c_str()) == 0;
}

bound_socket::bound_socket(const std::string& path, bool listens) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The closing NUL needs room too, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof addr.sun_path)
    throw std::runtime_error("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // The descriptor is closed here because a constructor that throws gets no destructor call.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      (listens && listen(fd, 1) != 0)) {
    ::close(fd);
    throw std::runtime_error("cannot bind a socket at " + path);
  }
}

bound_socket::~bound_socket() {
  ::close(fd);
}

#endif
