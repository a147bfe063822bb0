#pragma once
// Fixture trees in temporary directories and message files built in code.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// A fresh temporary directory, removed with its contents when destroyed.
struct temp_dir {
  std::string path;
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  // path + "/" + relative
  std::string operator/(const std::string& relative) const { return path + "/" + relative; }
};

// Writes `bytes` to `path`, creating missing parent directories.
void write_file(const std::string& path, const std::string& bytes);
// The whole file, or an empty string when it can't be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// True when directory `dir` holds an entry of exactly the name `name`, in
// that case: unlike file_exists, also where names are found in any case.
bool lists_name(const std::string& dir, const std::string& name);
// Why two names that differ only in case cannot be two files on this host
// (a test that needs them skips), or null where they can.
#ifdef _WIN32
inline constexpr const char* no_case_variants =
    "names that differ only in case are one name on Windows";
#else
inline constexpr const char* no_case_variants = nullptr;
#endif
// `path` as this host tells spellings apart: where the file system finds a
// name in any case (Windows), the program keeps the spelling asked for, so
// only the letters' case is compared there.
#ifdef _WIN32
std::string host_spelling(std::string path);
#else
inline std::string host_spelling(std::string path) {
  return path;
}
#endif
// Every regular file below `d`, by its path relative to d, with its bytes.
std::map<std::string, std::string> tree_files(const temp_dir& d);

// Lets the process map at most `extra` bytes more than it has mapped now, so
// that a bigger allocation fails as when memory runs out. For a death test's
// child; the sanitizers' allocator does not fail that way.
void limit_memory_growth(std::size_t extra);
// Why limit_memory_growth cannot work on this host (a test then skips), or
// null where it can.
#ifdef _WIN32
inline constexpr const char* no_memory_growth_limit =
    "Windows has no limit on a process's address space (RLIMIT_AS)";
#else
inline constexpr const char* no_memory_growth_limit = nullptr;
#endif
// Why a file size limit (RLIMIT_FSIZE, which stands in for a full disk)
// cannot be set on this host, or null where it can.
#ifdef _WIN32
inline constexpr const char* no_file_size_limit =
    "Windows has no limit on the size a process's files may grow to (RLIMIT_FSIZE)";
#else
inline constexpr const char* no_file_size_limit = nullptr;
#endif

// Header fields a test may want to set; the rest are zero.
struct header_fields {
  std::string from = "Some One";
  std::string to = "All";
  std::string subject = "Test";
  std::string date = "01 Jan 90  12:00:00";
  std::uint16_t orig_net = 0;
  std::uint16_t orig_node = 0;
  std::uint16_t dest_net = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t reply_to = 0;
  std::uint16_t attribute = 0;
};

// Stores v at raw[offset] as DOS files keep a 16-bit word: low byte first.
void put_word(std::string& raw, std::size_t offset, std::uint16_t v);

// The 190 header bytes for `h`.
std::string header_bytes(const header_fields& h);
// A whole stored message: header followed by `text` exactly as given.
std::string message_bytes(const header_fields& h, const std::string& text);
// A 1.MSG whose replyTo holds `mark`.
std::string high_water_bytes(std::uint16_t mark);

// Makes visible the bytes a test compares: CR as "\r", LF as "\n", NUL as "\0".
std::string show_bytes(const std::string& bytes);

// Where two files differ ("" when they do not): their sizes and the first
// differing bytes, since whole base files are too long to show.
std::string bytes_difference(const std::string& got, const std::string& want);

// A regular expression that matches `text` literally (for death tests).
std::string regex_literal(const std::string& text);

// The three banner lines every run prints first.
extern const std::string banner_text;
