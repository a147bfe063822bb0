#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/host_path.h"

namespace {

dos_file* open_files = nullptr;

constexpr int ctrl_z = 0x1A;

bool parse_mode(const char* mode, int& flags, const char*& stdio_mode, bool& text) {
  if (!mode || !*mode) return false;
  bool update = false;
  text = true;
  for (const char* p = mode + 1; *p; ++p) {
    if (*p == '+') {
      update = true;
    } else if (*p == 'b') {
      text = false;
    } else if (*p == 't') {
      text = true;
    } else {
      return false;
    }
  }
  int access = update ? O_RDWR : O_WRONLY;
  switch (mode[0]) {
    case 'r':
      flags = update ? O_RDWR : O_RDONLY;
      stdio_mode = update ? "r+" : "r";
      return true;
    case 'w':
      flags = access | O_CREAT | O_TRUNC;
      stdio_mode = update ? "w+" : "w";
      return true;
    case 'a':
      flags = access | O_CREAT | O_APPEND;
      stdio_mode = update ? "a+" : "a";
      return true;
    default:
      return false;
  }
}

// A file that is no regular file is refused before anything waits on it;
// non-blocking open keeps a FIFO without a writer from hanging the run.
int open_regular(std::string_view dos_path, int flags) {
  int fd = open_host_path(dos_path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One character of the file: text mode turns CR LF into LF and ends at
// Ctrl-Z; EOF at the end.
int next_char(dos_file& f) {
  if (!f.text) return getc_unlocked(f.stream);
  if (f.ended) return EOF;
  int c = getc_unlocked(f.stream);
  if (c == EOF || c == ctrl_z) {
    f.ended = true;
    return EOF;
  }
  if (c == '\r') {
    int d = getc_unlocked(f.stream);
    if (d == '\n') return '\n';
    if (d != EOF) ungetc(d, f.stream);
  }
  return c;
}

}  // namespace

dos_file* open_file(std::string_view dos_path, const char* mode) {
  int flags = 0;
  const char* stdio_mode = nullptr;
  bool text = false;
  if (!parse_mode(mode, flags, stdio_mode, text)) return nullptr;
  int fd = open_regular(dos_path, flags);
  if (fd < 0) return nullptr;
  if (fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
    ::close(fd);
    return nullptr;
  }
  dos_file* f = new (std::nothrow) dos_file;
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  f->stream = fdopen(fd, stdio_mode);
  if (!f->stream) {
    ::close(fd);
    delete f;
    return nullptr;
  }
  setvbuf(f->stream, f->buffer, _IOFBF, sizeof f->buffer);
  f->text = text;
  f->next = open_files;
  open_files = f;
  return f;
}

std::size_t read_line(dos_file& f, char* buf, std::size_t size, bool& end_met) {
  end_met = false;
  if (size == 0) return 0;
  std::size_t n = 0;
  while (n + 1 < size) {
    int c = next_char(f);
    if (c == EOF) {
      end_met = true;
      break;
    }
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n;
}

std::size_t read_block(dos_file& f, void* buf, std::size_t n) {
  if (!f.text) return std::fread(buf, 1, n, f.stream);
  char* out = static_cast<char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    int c = next_char(f);
    if (c == EOF) break;
    out[got++] = static_cast<char>(c);
  }
  return got;
}

bool write_bytes(dos_file& f, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  if (!f.text) return std::fwrite(p, 1, n, f.stream) == n;
  while (n > 0) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
    std::size_t run = lf ? static_cast<std::size_t>(lf - p) : n;
    if (std::fwrite(p, 1, run, f.stream) != run) return false;
    if (!lf) break;
    if (std::fwrite("\r\n", 1, 2, f.stream) != 2) return false;
    p += run + 1;
    n -= run + 1;
  }
  return true;
}

bool seek_file(dos_file& f, std::int64_t offset) {
  if (offset < 0 || fseeko(f.stream, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  f.ended = false;
  return true;
}

bool flush_file(dos_file& f) {
  return std::fflush(f.stream) == 0;
}

bool set_file_length(dos_file& f, std::int64_t length) {
  if (length < 0 || std::fflush(f.stream) != 0) return false;
  return ftruncate(fileno(f.stream), static_cast<off_t>(length)) == 0;
}

bool close_file(dos_file* f) {
  if (!f) return false;
  for (dos_file** link = &open_files; *link; link = &(*link)->next) {
    if (*link == f) {
      *link = f->next;
      break;
    }
  }
  bool ok = !std::ferror(f->stream);
  if (std::fclose(f->stream) != 0) ok = false;
  delete f;
  return ok;
}

void close_all_files() {
  while (open_files) close_file(open_files);
}

bool set_path_length(std::string_view dos_path, std::int64_t length) {
  if (length < 0) return false;
  // ftruncate itself refuses anything but a regular file.
  int fd = open_host_path(dos_path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, static_cast<off_t>(length)) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}
