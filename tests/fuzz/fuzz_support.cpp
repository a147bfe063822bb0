/*
 * Gives a fuzz target its surroundings: a scratch directory made at start, a wrapper that catches
 * the program's exit, and helpers that cut one input into parts and feed them in as options,
 * addresses and files. Program code runs inside run_guarded(), since the exit hook aborts the
 * process when in_body is false. Failed checks are written to report_fd and then abort.
 * LLVMFuzzerInitialize() has to come first, because it changes the current directory that relative
 * names given to put_file() depend on.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/address_table.h"
#include "config/settings.h"
#include "config/text_config.h"
#include "config/toss_log.h"
#include "driver/areas_file.h"
#include "driver/command_line.h"
#include "platform/dos_file.h"
#include "platform/fatal_exit.h"
#include "platform/host_path.h"

namespace {

// The program ends a run only through fatal_exit(); its hook brings the
// run back to run_guarded instead of ending the fuzzer.
struct fatal_end {
  int code;
};

// Set while run_guarded() is running its body, so the hook knows that a handler for fatal_end is
// on the stack.
bool in_body = false;
std::string scratch;
int report_fd = 2;

// A nonzero result from remove() stops the nftw() walk, so the first entry that cannot be deleted
// ends the cleanup.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}

// FTW_DEPTH visits a directory after its contents, which remove() needs because it deletes only
// empty directories. FTW_PHYS keeps the walk from following symbolic links out of the scratch
// tree.
void remove_scratch() {
  if (!scratch.empty()) nftw(scratch.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

// The exception unwinds the program's own frames, so destructors of its locals run before
// run_guarded() sees the code.
[[noreturn]] static void end_guarded_run(int code) {
  if (!in_body) {
    fuzz_report("fatal_exit outside a guarded run: %d\n", code);
    std::abort();
  }
  throw fatal_end{code};
}

// Calls must not be nested: the inner one clears in_body on return, and an exit in the rest of the
// outer body would then abort.
int run_guarded(void (*body)(void*), void* context) {
  fatal_exit_hook = end_guarded_run;
  in_body = true;
  int result = ran_to_end;
  try {
    body(context);
  } catch (const fatal_end& end) {
    result = end.code;
  }
  in_body = false;
  return result;
}

// The parts are views into `data`, so they must not outlive the input. With count 2, "a", cut,
// "b", cut, "c" gives "a" and then "b", cut, "c" unsplit.
std::vector<std::string_view> split_parts(const std::uint8_t* data, std::size_t size,
                                          std::size_t count) {
  constexpr std::string_view cut = "\n--8<--\n";
  // Never a null view: the program's copies take empty views with a pointer.
  std::string_view rest(size ? reinterpret_cast<const char*>(data) : "", size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    std::size_t at = rest.find(cut);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + cut.size());
  }
  parts.push_back(rest);
  while (parts.size() < count) parts.push_back(std::string_view(""));
  return parts;
}

void apply_options(settings_record& settings, std::string_view words) {
  std::size_t at = 0;
  while (at < words.size()) {
    std::size_t end = words.find_first_of(" \t\r\n", at);
    if (end == std::string_view::npos) end = words.size();
    // Two blanks in a row make an empty word, which is skipped.
    if (end > at) {
      // Exactly as long as the word, like an argv entry, so a write past it shows.
      std::string_view word = words.substr(at, end - at);
      char* argument = static_cast<char*>(std::malloc(word.size() + 1));
      std::memcpy(argument, word.data(), word.size());
      argument[word.size()] = '\0';
      parse_option(settings, argument);
      std::free(argument);
    }
    at = end + 1;
  }
}

void add_addresses(own_address_record& own, std::string_view lines) {
  std::size_t at = 0;
  while (at < lines.size() && own.count < max_own_addresses) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string_view::npos) end = lines.size();
    std::string line(lines.substr(at, end - at));
    unsigned zone = 0, net = 0, node = 0, point = 0;
    // The width lets through at most five characters, so 70000 still parses and the range test
    // below rejects it. "2:280/464." stops after three fields and counts as an address without a
    // point.
    int fields = std::sscanf(line.c_str(), "%5u:%5u/%5u.%5u", &zone, &net, &node, &point);
    if (fields >= 3 && zone < 65536 && net < 65536 && node < 65536 && point < 65536) {
      // The longest text is four five-digit numbers with three separators, 23 characters and a
      // NUL. Printing the numbers again also drops leading zeros: "02:0280/1" becomes "2:280/1".
      char text[32];
      if (fields == 4) {
        std::snprintf(text, sizeof text, "%u:%u/%u.%u", zone, net, node, point);
      } else {
        std::snprintf(text, sizeof text, "%u:%u/%u", zone, net, node);
      }
      add_own_address(own, text, static_cast<std::uint16_t>(net), static_cast<std::uint16_t>(node));
    }
    at = end + 1;
  }
}

void put_file(const std::string& name, std::string_view bytes) {
  // A new file rather than an emptied one: emptying makes some file systems
  // write the file out at its close, which slows every input.
  ::unlink(name.c_str());
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  fuzz_check(fd >= 0, "cannot create a scratch file");
  std::size_t done = 0;
  // write() may take fewer bytes than asked, so the loop goes on from what is done.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    fuzz_check(n > 0, "cannot write a scratch file");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string get_file(const std::string& name) {
  std::string bytes;
  int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

void remove_file(const std::string& name) {
  ::unlink(name.c_str());
}

void fuzz_report(const char* format, ...) {
  char text[16384];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf() returns the length the full text would have had, so a longer report is clipped to
  // the 16383 characters that were stored.
  std::size_t length =
      static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1;
  if (::write(report_fd, text, length) < 0) return;
}

std::string visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 32 || u > 126) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

void fuzz_check(bool ok, const char* what) {
  if (ok) return;
  fuzz_report("\nfuzz check failed: %s\n", what);
  std::abort();
}

// Each fuzzer works in a scratch directory of its own, so that relative DOS
// paths resolve there and parallel fuzzers do not meet.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vornikal-fuzz-XXXXXX";
  // mkdtemp() replaces the X's in place, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) {
    std::perror("scratch directory");
    std::abort();
  }
  scratch = tmpl;
  report_fd = dup(2);
  // abort() runs no atexit handlers, so a failed check leaves the scratch directory with its files
  // behind.
  std::atexit(remove_scratch);
  return 0;
}
