// vornikal_floor [/Z] [/Q]
//
// The least I/O that does a default-settings run on a benchmark base, run in
// the base's directory: read CONFIG.ZEZ and AREAS.BBS; per area read the mark
// from 1.MSG and list the directory once (with /Z and no origin address, probe
// for message mark + 1 first); per new message open, read it whole, decide in
// memory, take a whole-file write lock, write the new tail with one
// positioned write, set the length when the message got shorter, close.
// It makes the same bytes as vornikal on the bases the generator writes; it is
// no general tool (no drive letters, no toss log, no other options).
//
// POSIX calls only, fixed or malloc'd buffers, nothing from the C++ library.

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "floor_bytes.h"

namespace {

struct own_address {
  std::uint16_t net = 0, node = 0;
  char text[32] = {};
};

own_address own[20];
int own_count = 0;
char origin_address[128];
bool origin_enabled = false;
bool quick_check = false;
char default_origin_text[256];
char origin_line[256];
std::size_t origin_line_length = 0;

bytes message;  // the message being rewritten
bytes tail;     // its new tail
bytes names;    // 13-byte entries of the area's new messages

// Reads a whole file; false when it cannot be opened.
bool read_all(int fd, bytes& into) {
  into.size = 0;
  into.reserve(65536);
  for (;;) {
    ssize_t n =
        ::pread(fd, into.data + into.size, into.room - into.size, static_cast<off_t>(into.size));
    if (n <= 0) return n == 0 || into.size > 0;
    into.size += static_cast<std::size_t>(n);
    if (into.size < into.room) return true;  // a short read of a regular file is its end
    into.reserve(into.room * 2);
  }
}

// The lines of a DOS text file (CR LF or LF; Ctrl-Z ends it), one at a time.
// A last line without a line end is not delivered.
struct text_lines {
  const char* p;
  const char* end;
  bool next(const char*& line, std::size_t& len) {
    const char* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!lf) return false;
    line = p;
    len = static_cast<std::size_t>(lf - p);
    if (len > 0 && line[len - 1] == '\r') --len;
    p = lf + 1;
    return true;
  }
};

bool load_text_file(const char* path, bytes& into) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = read_all(fd, into);
  ::close(fd);
  if (const void* z = std::memchr(into.data, 0x1A, into.size))
    into.size = static_cast<const char*>(z) - into.data;
  return ok;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Copies a C string when it fits; false (and `to` empty) when it does not.
bool copy_text(char* to, std::size_t size, const char* from) {
  std::size_t n = std::strlen(from);
  if (n >= size) {
    to[0] = 0;
    return false;
  }
  std::memcpy(to, from, n + 1);
  return true;
}

// The second word of a line, as a NUL-terminated copy; false when none.
bool second_word(const char* line, std::size_t len, char* out, std::size_t size, char* first,
                 std::size_t first_size) {
  std::size_t i = 0, n = 0;
  while (i < len && is_blank(line[i])) ++i;
  while (i < len && !is_blank(line[i])) {
    if (n + 1 < first_size) first[n++] = line[i];
    ++i;
  }
  first[n] = 0;
  while (i < len && is_blank(line[i])) ++i;
  n = 0;
  while (i < len && !is_blank(line[i])) {
    if (n + 1 < size) out[n++] = line[i];
    ++i;
  }
  out[n] = 0;
  return n > 0;
}

std::uint16_t current_zone = 0;

void add_address(const char* word) {
  unsigned values[4] = {};
  bool have[4] = {};
  int field = 0;
  const char* p = word;
  while (field <= 3) {
    while (*p && (*p < '0' || *p > '9')) ++p;
    if (!*p) break;
    unsigned v = 0;
    while (*p >= '0' && *p <= '9') v = (v * 10 + static_cast<unsigned>(*p++ - '0')) & 0xFFFF;
    if (field == 0 && *p == '/') field = 1;
    if (field == 0) current_zone = static_cast<std::uint16_t>(v);
    values[field] = v;
    have[field] = true;
    ++field;
  }
  if (!have[1] || !have[2] || own_count == 20) return;
  own_address& a = own[own_count++];
  a.net = static_cast<std::uint16_t>(values[1]);
  a.node = static_cast<std::uint16_t>(values[2]);
  if (have[3])
    std::snprintf(a.text, sizeof a.text, "%u:%u/%u.%u", current_zone, values[1], values[2],
                  values[3]);
  else
    std::snprintf(a.text, sizeof a.text, "%u:%u/%u", current_zone, values[1], values[2]);
}

bool read_config(bytes& file) {
  if (!load_text_file("CONFIG.ZEZ", file)) return false;
  text_lines lines{file.data, file.data + file.size};
  const char* line;
  std::size_t len;
  while (lines.next(line, len)) {
    char keyword[32], operand[128];
    if (!second_word(line, len, operand, sizeof operand, keyword, sizeof keyword)) continue;
    if (strcasecmp(keyword, "NODE") == 0 || strcasecmp(keyword, "AKA") == 0) {
      add_address(operand);
    } else if (strcasecmp(keyword, "ORIGIN") == 0) {
      copy_text(origin_address, sizeof origin_address, operand);
      origin_enabled = true;
    }
  }
  return own_count > 0;
}

// The eight spellings of "<digits>.msg", tried in turn in the order the
// program looks names up in ("1.msg" as written, then "1.MSG").
void name_variant(const char* digits, int variant, char* out) {
  static const char* const exts[8] = {".msg", ".MSG", ".Msg", ".mSG",
                                      ".MsG", ".mSg", ".MSg", ".msG"};
  std::snprintf(out, 16, "%s%s", digits, exts[variant]);
}

std::uint16_t read_mark(int dfd) {
  for (int v = 0; v < 8; ++v) {
    char name[16];
    name_variant("1", v, name);
    int fd = ::openat(dfd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    unsigned char w[2];
    ssize_t n = ::pread(fd, w, 2, 184);
    ::close(fd);
    std::int16_t mark = static_cast<std::int16_t>(w[0] | (w[1] << 8));
    return n == 2 && mark > 0 ? static_cast<std::uint16_t>(mark) : 1;
  }
  return 1;
}

bool probe_exists(int dfd, const char* digits) {
  for (int v = 0; v < 8; ++v) {
    char name[16];
    name_variant(digits, v, name);
    struct stat st;
    if (::fstatat(dfd, name, &st, 0) == 0 && S_ISREG(st.st_mode)) return true;
  }
  return false;
}

// Splits an 8.3 name; false when it is not one.
bool split_83(const char* name, std::size_t& base_len, const char*& ext) {
  const char* dot = std::strchr(name, '.');
  base_len = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
  ext = dot ? dot + 1 : name + base_len;
  return base_len >= 1 && base_len <= 8 && std::strlen(ext) <= 3 && !std::strchr(ext, '.');
}

std::uint16_t message_number(const char* name) {
  while (is_blank(*name)) ++name;
  bool negative = *name == '-';
  if (*name == '+' || *name == '-') ++name;
  unsigned v = 0;
  while (*name >= '0' && *name <= '9') v = (v * 10 + static_cast<unsigned>(*name++ - '0')) & 0xFFFF;
  return static_cast<std::uint16_t>(negative ? (0x10000 - v) & 0xFFFF : v);
}

void build_origin_line(int dfd, const char* origin_name) {
  const char* text = default_origin_text;
  const char* address = origin_address;
  char first_line[96];
  if (origin_name[0]) {
    int fd = ::openat(dfd, origin_name, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char raw[256];
      ssize_t n = ::read(fd, raw, sizeof raw);
      ::close(fd);
      // The first text-mode line, at most 79 characters, without its line end.
      std::size_t len = 0;
      bool ended = false;
      for (ssize_t i = 0; i < n && len < 79 && !ended; ++i) {
        char c = raw[i];
        if (c == 0x1A) break;
        if (c == '\r' && i + 1 < n && raw[i + 1] == '\n') continue;
        if (c == '\n')
          ended = true;
        else
          first_line[len++] = c;
      }
      first_line[len] = 0;
      if (first_line[0]) {
        text = first_line;
        const char* ext = std::strchr(origin_name, '.');
        if (ext) {
          const char* p = ext + 1;
          bool negative = *p == '-';
          if (*p == '+' || *p == '-') ++p;
          int v = 0, digits = 0;
          while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0'), ++digits;
          if (negative) v = -v;
          if (digits > 0 && v >= 0 && v < own_count) address = own[v].text;
        }
      }
    }
  }
  int n = std::snprintf(origin_line, sizeof origin_line, " * Origin: %s (%s)\r\n", text, address);
  origin_line_length = n > 0 ? static_cast<std::size_t>(n) : 0;
}

// The stored-message line reader over the bytes read: CR and LF end lines,
// a run of them is one line end, lines come in pieces of at most `max`.
struct line_reader {
  const char* data;
  std::size_t size;
  std::size_t pos = 190;
  bool after_line_end = false;
  std::size_t line_offset = 0;

  bool next(char* out, std::size_t max) {
    line_offset = pos;
    std::size_t count = 0;
    for (;;) {
      if (pos >= size) {
        // A last line without a line end counts when it holds text before a NUL.
        if (count > 0 && out[0] != 0) {
          out[count] = 0;
          return true;
        }
        return false;
      }
      char c = data[pos++];
      if (c == '\r' || c == '\n') {
        if (!after_line_end) {
          out[count] = 0;
          after_line_end = true;
          return true;
        }
        ++line_offset;
      } else {
        after_line_end = false;
        out[count++] = c;
      }
      if (count == max) {
        out[count] = 0;
        return true;
      }
    }
  }
};

void rewrite(int dfd, const char* name) {
  int fd = ::openat(dfd, name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  if (!read_all(fd, message) || message.size < 190) {
    ::close(fd);
    return;
  }
  const unsigned char* h = reinterpret_cast<const unsigned char*>(message.data);
  std::uint16_t orig_node = static_cast<std::uint16_t>(h[168] | (h[169] << 8));
  std::uint16_t orig_net = static_cast<std::uint16_t>(h[172] | (h[173] << 8));
  int match = -1;
  for (int i = 0; i < own_count && match < 0; ++i)
    if (own[i].net == orig_net && own[i].node == orig_node) match = i;
  if (match < 0) {
    ::close(fd);
    return;
  }

  line_reader reader{message.data, message.size};
  char line[128], tear[128] = "---";
  bool tear_seen = false, bare = false, opus = false, origin_found = false;
  std::size_t tear_offset = 0;
  while (reader.next(line, 119)) {
    if (std::strncmp(line, "---", 3) == 0 && (line[3] == ' ' || line[3] == '\t' || line[3] == 0)) {
      tear_seen = true;
      bare = std::strcmp(line, "---") == 0;
      opus = strncasecmp(line, "--- Opus", 7) == 0;
      copy_text(tear, sizeof tear, line);
      tear_offset = reader.line_offset;
    }
    if (strncasecmp(line, " * Origin:", 10) == 0) {
      origin_found = true;
      break;
    }
  }
  if (!origin_found || !std::strstr(line, own[match].text) || (tear_seen && !bare && !opus)) {
    ::close(fd);
    return;
  }
  std::size_t write_offset = tear_seen ? tear_offset : reader.line_offset;

  tail.size = 0;
  tail.append(tear_seen && !bare ? tear : "--- Opus 1.03b");
  tail.append(" & Vornikal 3.7a\r\n");
  if (origin_enabled) tail.append(origin_line, origin_line_length);
  char kept[128];
  while (reader.next(kept, 99)) {
    tail.append(kept);
    tail.append("\r\n", 2);
  }
  tail.append("", 1);

  // The job holds a whole-file write lock while it writes; the close drops it.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    ::close(fd);
    return;
  }
  ::pwrite(fd, tail.data, tail.size, static_cast<off_t>(write_offset));
  if (write_offset + tail.size < message.size)
    ::ftruncate(fd, static_cast<off_t>(write_offset + tail.size));
  ::close(fd);
}

void process_area(const char* dir) {
  int dfd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  std::uint16_t mark = read_mark(dfd);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%u", mark + 1u);
  if (quick_check && !origin_enabled && !probe_exists(dfd, probe)) {
    ::close(dfd);
    return;
  }

  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  names.size = 0;
  char origin_name[16] = "";
  bool probe_found = false;
  while (struct dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    std::size_t base_len;
    const char* ext;
    if (name[0] == '.' || !split_83(name, base_len, ext)) continue;
    if (e->d_type != DT_REG) {
      struct stat st;
      if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      if (::fstatat(dfd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    if (strcasecmp(ext, "MSG") == 0) {
      if (quick_check && strncasecmp(name, probe, base_len) == 0 && std::strlen(probe) == base_len)
        probe_found = true;
      if (message_number(name) > mark) names.append(name, 13);
    } else if (origin_enabled && !origin_name[0] && base_len == 6 &&
               strncasecmp(name, "ORIGIN", 6) == 0) {
      copy_text(origin_name, sizeof origin_name, name);
      // With /Z the rest of the directory matters only when the probe hits.
      if (quick_check && !probe_found) {
        if (!probe_exists(dfd, probe)) break;
        probe_found = true;
      }
    }
  }
  if (!quick_check || probe_found) {
    if (origin_enabled) build_origin_line(dfd, origin_name);
    for (std::size_t i = 0; i < names.size; i += 13) rewrite(dfd, names.data + i);
  }
  ::closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if ((argv[i][0] == '/' || argv[i][0] == '-') && (argv[i][1] == 'Z' || argv[i][1] == 'z'))
      quick_check = true;

  bytes file;
  if (!read_config(file)) {
    std::fprintf(stderr, "vornikal_floor: no usable CONFIG.ZEZ\n");
    return 1;
  }
  if (!load_text_file("AREAS.BBS", file)) {
    std::fprintf(stderr, "vornikal_floor: cannot read AREAS.BBS\n");
    return 1;
  }
  text_lines lines{file.data, file.data + file.size};
  const char* line;
  std::size_t len;
  bool header = false;
  while (lines.next(line, len)) {
    if (len > 0 && line[0] == ';') continue;
    if (!header) {
      header = true;
      for (std::size_t i = 0; i + 3 <= len; ++i)
        if (line[i] == ' ' && line[i + 1] == '!' && line[i + 2] == ' ') {
          std::snprintf(default_origin_text, sizeof default_origin_text, "%.*s",
                        static_cast<int>(i), line);
          break;
        }
      continue;
    }
    if (len == 0 || line[0] == '-' || line[0] == '#') continue;
    std::size_t i = 0;
    while (i < len && (is_blank(line[i]) || line[i] == '#')) ++i;
    char dir[256];
    std::size_t n = 0;
    while (i < len && !is_blank(line[i]) && line[i] != '#' && n + 1 < sizeof dir) {
      dir[n++] = line[i] == '\\' ? '/' : line[i];
      ++i;
    }
    dir[n] = 0;
    if (n > 0) process_area(dir);
  }
  return 0;
}
