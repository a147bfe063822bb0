#include "support/fixture.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/environment.h"
#include "vornikal_version.h"

namespace fs = std::filesystem;

const std::string banner_text =
    "VORNIKAL " VORNIKAL_VERSION
    "  Echomail tear and origin line post-processor\n"
    "Native edition for POSIX and Windows hosts, for the sysops who keep FidoNet alive.\n"
    "\n";

#ifdef _WIN32
void limit_memory_growth(std::size_t) {
  throw std::logic_error(no_memory_growth_limit);
}
#else
void limit_memory_growth(std::size_t extra) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extra;
  setrlimit(RLIMIT_AS, &limit);
}
#endif

namespace {

// Where the trees are made. A DOS path that starts at a separator starts at
// the root of the current drive on Windows, as at / on the POSIX hosts: the
// trees lie on the current drive, so that a tree's path serves as a DOS path
// too (under wine the temporary directory is on C: and the current one on
// Z:, whose \tmp is the POSIX one).
fs::path temp_base() {
  fs::path temp = fs::temp_directory_path();
#ifdef _WIN32
  const fs::path here = fs::current_path();
  if (temp.root_name() != here.root_name()) {
    std::error_code ec;
    temp = here.root_path() / "tmp";
    if (!fs::is_directory(temp, ec)) temp = here;
  }
#endif
  return temp;
}

// The path of the tree as the tests write paths: on Windows without the
// drive, with forward slashes.
std::string test_path(const fs::path& p) {
#ifdef _WIN32
  std::string s = p.relative_path().generic_string();
  return "/" + s;
#else
  return p.string();
#endif
}

}  // namespace

#ifdef _WIN32

namespace {

// A death test's child on Windows runs its test again from the start (there
// is no fork), and must meet the trees its parent made before the statement
// under test: a tree's name follows from the run (a seed the child inherits
// through the environment), the test, and the trees the test made before.
std::string tree_name() {
  static const char* const seed_name = "VORNIKAL_TEST_TREE_SEED";
  if (!std::getenv(seed_name)) {
    std::uniform_int_distribution<std::uint32_t> seed;
    std::mt19937 pick{std::random_device{}()};
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(seed(pick)));
    set_env(seed_name, text);
  }
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string test_name =
      test ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
  static std::string last_test;
  static int made = 0;
  if (test_name != last_test) {
    last_test = test_name;
    made = 0;
  }
  const std::size_t h = std::hash<std::string>{}(test_name + "#" + std::to_string(made++));
  char text[7];
  std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(h & 0xFFFFFF));
  return std::string("vornikal-test-") + std::getenv(seed_name) + "-" + text;
}

}  // namespace

temp_dir::temp_dir() {
  const fs::path base = temp_base();
  const fs::path p = base / tree_name();
  std::error_code ec;
  if (fs::create_directory(p, ec) ||
      (testing::internal::InDeathTestChild() && fs::is_directory(p, ec))) {
    path = test_path(p);
    return;
  }
  throw std::runtime_error("cannot make the temporary directory " + p.string());
}

#else

temp_dir::temp_dir() {
  // As mkdtemp names them.
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 pick{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
  const fs::path base = temp_base();
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = "vornikal-test-";
    for (int i = 0; i < 6; ++i) name += letters[letter(pick)];
    std::error_code ec;
    if (fs::create_directory(base / name, ec)) {
      fs::permissions(base / name, fs::perms::owner_all, fs::perm_options::replace, ec);
      path = test_path(base / name);
      return;
    }
    if (ec) break;
  }
  throw std::runtime_error("cannot make a temporary directory in " + base.string());
}

#endif

temp_dir::~temp_dir() {
  std::error_code ec;
  // Restore write permission so read-only fixtures can be removed too.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}

std::map<std::string, std::string> tree_files(const temp_dir& d) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(d.path)) {
    if (e.is_regular_file())
      files[fs::relative(e.path(), d.path).generic_string()] = read_file(e.path().string());
  }
  return files;
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool lists_name(const std::string& dir, const std::string& name) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (it->path().filename().string() == name) return true;
  }
  return false;
}

static void put_text(std::string& raw, std::size_t offset, std::size_t size, const std::string& s) {
  for (std::size_t i = 0; i < s.size() && i < size - 1; ++i) raw[offset + i] = s[i];
}

void put_word(std::string& raw, std::size_t offset, std::uint16_t v) {
  raw[offset] = static_cast<char>(v & 0xFF);
  raw[offset + 1] = static_cast<char>(v >> 8);
}

std::string header_bytes(const header_fields& h) {
  std::string raw(190, '\0');
  put_text(raw, 0, 36, h.from);
  put_text(raw, 36, 36, h.to);
  put_text(raw, 72, 72, h.subject);
  put_text(raw, 144, 20, h.date);
  put_word(raw, 166, h.dest_node);
  put_word(raw, 168, h.orig_node);
  put_word(raw, 172, h.orig_net);
  put_word(raw, 174, h.dest_net);
  put_word(raw, 184, h.reply_to);
  put_word(raw, 186, h.attribute);
  return raw;
}

std::string message_bytes(const header_fields& h, const std::string& text) {
  return header_bytes(h) + text;
}

std::string high_water_bytes(std::uint16_t mark) {
  header_fields h;
  h.reply_to = mark;
  return message_bytes(h, std::string("\0", 1));
}

std::string show_bytes(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

std::string bytes_difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(at) + ": got \"" +
         show_bytes(got.substr(at, 24)) + "\", want \"" + show_bytes(want.substr(at, 24)) + "\"";
}

std::string regex_literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\0' && std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

#ifdef _WIN32
std::string host_spelling(std::string path) {
  for (char& c : path)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return path;
}
#endif
