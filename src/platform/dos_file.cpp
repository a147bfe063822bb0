#include "platform/dos_file.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/held_files.h"
#include "platform/host_calls.h"
#include "platform/host_path.h"
#include "platform/path_failure.h"

// Process-wide: read by the caller that names the file, after the failed call.
int last_file_error = 0;
// Process-wide: fatal_exit and the signal handlers reach them from anywhere.
held_files_record held_files;

namespace {

constexpr int ctrl_z = 0x1A;
constexpr int end_of_file = -1;

// Keeps `error` as the reason of the read, write or close that failed;
// false, for `return file_error(errno);`.
bool file_error(int error) {
  last_file_error = error;
  return false;
}

bool parse_mode(const char* mode, open_mode& open, bool& text) {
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
  switch (mode[0]) {
    case 'r':
      open = update ? open_mode::read_write : open_mode::read;
      return true;
    case 'w':
      open = update ? open_mode::read_write_empty : open_mode::write_empty;
      return true;
    case 'a':
      open = update ? open_mode::read_append : open_mode::append;
      return true;
    default:
      return false;
  }
}

void note_end(dos_file& f, std::int64_t end) {
  if (f.size >= 0 && end > f.size) f.size = end;
}

// Writes the pending bytes; the buffer is empty afterwards, whatever the result.
bool write_pending(dos_file& f) {
  if (!f.writing) return true;
  f.writing = false;
  std::size_t done = 0;
  bool ok = true;
  while (done < f.fill) {
    std::int64_t n = f.append ? append_some(f.host, f.buffer + done, f.fill - done)
                              : write_some_at(f.host, f.buffer + done, f.fill - done,
                                              f.buffer_pos + static_cast<std::int64_t>(done));
    if (n <= 0) {
      // A write that takes nothing is a full disk that did not say so.
      ok = file_error(n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (f.append) {
    if (f.size >= 0) f.size += static_cast<std::int64_t>(done);
    f.buffer_pos = f.size >= 0 ? f.size : f.buffer_pos + static_cast<std::int64_t>(done);
  } else {
    f.buffer_pos += static_cast<std::int64_t>(done);
    note_end(f, f.buffer_pos);
  }
  f.fill = 0;
  f.index = 0;
  if (!ok) f.failed = true;
  return ok;
}

// Refills the empty read buffer from the current position. False at the end
// of the file or when reading failed.
bool fill_buffer(dos_file& f) {
  if (f.writing && !write_pending(f)) return false;
  std::int64_t pos = f.buffer_pos + static_cast<std::int64_t>(f.index);
  f.buffer_pos = pos;
  f.fill = 0;
  f.index = 0;
  if (f.size >= 0 && pos >= f.size) return false;
  std::int64_t n = read_some_at(f.host, f.buffer, sizeof f.buffer, pos);
  if (n < 0) {
    f.failed = true;
    return file_error(errno);
  }
  std::size_t got = static_cast<std::size_t>(n);
  if (f.size >= 0 || f.listed) {
    if (got < sizeof f.buffer) {
      // A short read of a regular file is its end, even if it has shrunk.
      f.size = pos + n;
    } else if (pos + n >= f.size) {
      f.size = -1;  // it may have grown: read on until a read returns nothing
    }
  }
  f.fill = got;
  return got > 0;
}

// One byte of the file, or end_of_file.
inline int next_byte(dos_file& f) {
  if ((f.writing || f.index == f.fill) && !fill_buffer(f)) return end_of_file;
  return static_cast<unsigned char>(f.buffer[f.index++]);
}

// One character of a text file: CR LF becomes LF, Ctrl-Z ends the text.
int next_text_char(dos_file& f) {
  if (f.ended) return end_of_file;
  int c = next_byte(f);
  if (c == end_of_file || c == ctrl_z) {
    f.ended = true;
    return end_of_file;
  }
  if (c == '\r' && (f.index < f.fill || fill_buffer(f)) && f.buffer[f.index] == '\n') {
    ++f.index;
    return '\n';
  }
  return c;
}

// Appends bytes to the write buffer, writing it out whenever it is full.
bool put_bytes(dos_file& f, const char* p, std::size_t n) {
  if (!f.writing) {
    // Bytes read ahead are dropped; writing starts at the current position.
    f.buffer_pos += static_cast<std::int64_t>(f.index);
    f.fill = 0;
    f.index = 0;
    f.writing = true;
  }
  while (n > 0) {
    std::size_t room = sizeof f.buffer - f.fill;
    std::size_t piece = n < room ? n : room;
    std::memcpy(f.buffer + f.fill, p, piece);
    f.fill += piece;
    p += piece;
    n -= piece;
    if (f.fill == sizeof f.buffer) {
      if (!write_pending(f)) return false;
      f.writing = true;
    }
  }
  return true;
}

// A registered file for the open one; closes it when memory ran out.
dos_file* take_file(host_file file, open_mode mode, bool text, std::int64_t size, bool listed) {
  file_owner owner(file);
  dos_file* f = held_files.spare;
  held_files.spare = nullptr;
  if (!f) f = new (std::nothrow) dos_file;
  if (!f) return nullptr;
  f->host = owner.release();
  f->text = text;
  f->append = mode_appends(mode);
  f->ended = false;
  f->failed = false;
  f->writing = false;
  f->size = size;
  f->listed = listed;
  f->buffer_pos = 0;
  f->fill = 0;
  f->index = 0;
  f->next = held_files.open;
  held_files.open = f;
  return f;
}

}  // namespace

// A file that is no regular file is refused before anything waits on it;
// non-blocking open keeps a FIFO without a writer from hanging the run, and
// the flag changes nothing for the regular files that stay open.
host_file open_regular_file(std::string_view dos_path, open_mode mode, std::int64_t& size) {
  file_owner file(open_host_path(dos_path, mode));
  if (!file_is_open(file.file)) return {};
  std::int64_t seen = 0;
  entry_type type = probe_file(file.file, seen);
  int stat_error = type == entry_type::none ? errno : 0;
  if (type != entry_type::regular) {
    close_host_file(file.file);
    std::string host;
    // Where the name cannot be found again (a FIFO under wine), its
    // directory is, so the hint still shows a host path.
    if (!resolve_host_path(dos_path, host, true)) host.assign(dos_path);
    if (stat_error != 0 || type == entry_type::directory) {
      record_host_failure(host, stat_error != 0 ? stat_error : EISDIR);
    } else {
      record_host_reason(host, "not a regular file");
    }
    return {};
  }
  size = seen;
  return file.release();
}

dos_file* open_file(std::string_view dos_path, const char* mode) {
  open_mode open = open_mode::read;
  bool text = false;
  if (!parse_mode(mode, open, text)) return nullptr;
  std::int64_t size = -1;
  host_file file = open_regular_file(dos_path, open, size);
  if (!file_is_open(file)) return nullptr;
  return take_file(file, open, text, size, false);
}

dos_file* open_listed_file(std::string_view dos_path, const char* mode) {
  open_mode open = open_mode::read;
  bool text = false;
  if (!parse_mode(mode, open, text)) return nullptr;
  // Appending needs the size; a name that is no longer there as it was
  // listed (gone, or now a link) gets the full open and its check.
  if (mode_creates(open)) return open_file(dos_path, mode);
  host_file file = open_exact_host_path(dos_path, open);
  if (!file_is_open(file)) return open_file(dos_path, mode);
  return take_file(file, open, text, -1, true);
}

std::size_t read_line(dos_file& f, char* buf, std::size_t size, bool& end_met) {
  end_met = false;
  if (size == 0) return 0;
  std::size_t n = 0;
  while (n + 1 < size) {
    int c = f.text ? next_text_char(f) : next_byte(f);
    if (c == end_of_file) {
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
  char* out = static_cast<char*>(buf);
  std::size_t got = 0;
  if (f.text) {
    while (got < n) {
      int c = next_text_char(f);
      if (c == end_of_file) break;
      out[got++] = static_cast<char>(c);
    }
    return got;
  }
  while (got < n) {
    if (f.writing || f.index == f.fill) {
      if (!fill_buffer(f)) break;
    }
    std::size_t piece = f.fill - f.index;
    if (piece > n - got) piece = n - got;
    std::memcpy(out + got, f.buffer + f.index, piece);
    f.index += piece;
    got += piece;
  }
  return got;
}

bool write_bytes(dos_file& f, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  if (!f.text) return put_bytes(f, p, n);
  while (n > 0) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
    std::size_t run = lf ? static_cast<std::size_t>(lf - p) : n;
    if (!put_bytes(f, p, run)) return false;
    if (!lf) break;
    if (!put_bytes(f, "\r\n", 2)) return false;
    p += run + 1;
    n -= run + 1;
  }
  return true;
}

bool seek_file(dos_file& f, std::int64_t offset) {
  if (offset < 0) return false;
  if (f.writing && !write_pending(f)) return false;
  f.ended = false;
  if (offset >= f.buffer_pos && offset <= f.buffer_pos + static_cast<std::int64_t>(f.fill)) {
    // Still in the bytes read: no need to read them again.
    f.index = static_cast<std::size_t>(offset - f.buffer_pos);
    return true;
  }
  f.buffer_pos = offset;
  f.fill = 0;
  f.index = 0;
  return true;
}

bool flush_file(dos_file& f) {
  return write_pending(f) && !f.failed;
}

bool set_file_length(dos_file& f, std::int64_t length) {
  if (length < 0 || !flush_file(f)) return false;
  if (!set_file_size(f.host, length)) return file_error(errno);
  f.size = length;
  if (f.buffer_pos + static_cast<std::int64_t>(f.fill) > length) {
    // Bytes read ahead from beyond the new end are gone; the position stays.
    f.buffer_pos += static_cast<std::int64_t>(f.index);
    f.fill = 0;
    f.index = 0;
  }
  return true;
}

bool close_file(dos_file* f) {
  if (!f) return false;
  for (dos_file** link = &held_files.open; *link; link = &(*link)->next) {
    if (*link == f) {
      *link = f->next;
      break;
    }
  }
  bool ok = write_pending(*f) && !f->failed;
  if (!close_host_file(f->host)) ok = file_error(errno);
  if (!held_files.spare) {
    held_files.spare = f;
  } else {
    delete f;
  }
  return ok;
}

void close_all_files() {
  while (held_files.open) close_file(held_files.open);
}
