#pragma once
// Another process holding a POSIX record lock (fcntl, write lock, whole file)
// on a file, as a message editor or tosser does while it writes a message.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

struct record_lock_holder {
  pid_t pid = -1;
  int release_fd = -1;

  // Returns once the child holds the lock on `path`.
  explicit record_lock_holder(const std::string& path) {
    int ready[2], release[2];
    // Close-on-exec: a run started meanwhile must not keep the release pipe
    // open, or the holder would outlive release() until the run ends.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      char ok = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      if (::write(ready[1], &ok, 1) != 1) _exit(1);
      char byte;
      while (::read(release[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_fd = release[1];
    char ok = 'n';
    bool got = ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    if (!got || ok != 'y') throw std::runtime_error("the lock could not be taken: " + path);
  }
  // Ends the holder; its lock goes with it.
  void release() {
    if (pid < 0) return;
    ::close(release_fd);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~record_lock_holder() { release(); }
  record_lock_holder(const record_lock_holder&) = delete;
  record_lock_holder& operator=(const record_lock_holder&) = delete;
};
