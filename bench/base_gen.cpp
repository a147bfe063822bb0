/*
 * Builds a complete benchmark base on disk whose contents follow from the layout and its seed.
 * generate_base writes the configuration and the areas list, then each area's mark file, origin
 * files and messages. For each message make_message returns the bytes and fills a message_plan,
 * from which generate_base counts the rewrites to expect. Each message has a generator of its own,
 * so adding, dropping or moving a draw in make_message or its helpers changes the rest of that
 * message but no other message.
 */
#include "base_gen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "splitmix.h"

namespace {

constexpr const char* kWords[] = {
    "the",    "message", "area",   "node",     "echo",    "mail",     "point",     "net",
    "zone",   "sysop",   "board",  "modem",    "baud",    "file",     "upload",    "download",
    "night",  "call",    "line",   "packet",   "tosser",  "link",     "hub",       "feed",
    "about",  "with",    "from",   "that",     "this",    "have",     "will",      "would",
    "could",  "should",  "there",  "their",    "which",   "when",     "what",      "where",
    "again",  "still",   "never",  "always",   "maybe",   "today",    "yesterday", "week",
    "anyone", "know",    "think",  "thanks",   "reply",   "question", "answer",    "problem",
    "setup",  "config",  "batch",  "schedule", "weekend", "archive",  "disk",      "drive",
    "memory", "driver",  "screen", "keyboard", "printer", "cable",    "phone",     "number",
    "and",    "but",     "or",     "not",      "for",     "of",       "to",        "in",
    "on",     "at",      "is",     "was",      "it",      "we",       "you",       "they",
};

constexpr const char* kNames[] = {
    "Ann Reader", "Bob Poster",  "Carla Modem", "Dave Packet", "Erin Node",
    "Frank Zone", "Gina Echo",   "Hank Baud",   "Iris Point",  "Jack Netmail",
    "Karen Hub",  "Leo Archive", "Mona Feed",   "Ned Tosser",  "Olga Batch",
};

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr const char* kBoards[] = {
    "The Bench Test BBS, Testville", "Night Owl Node * 555-0199",
    "Harbour Light Systems",         "Point of No Return",
    "The Dusty Disk Drive",          "Midnight Modem Club",
    "Quiet Corner of the Net",       "Blue Wire BBS - 24h",
    "The Last Baud Standing",
};

// Tear lines of other programs; each also tries the guard in its own way.
constexpr const char* kForeignTears[] = {
    "--- Tossmaster 2.1", "--- QuickPost/2 1.40", "--- Mailroom 0.9b", "---  Opus 1.03b", "--- ",
    "---\tEditor 3",
};

struct net_node {
  unsigned zone, net, node;
};

// Must agree with the NODE and AKA lines that generate_base puts in CONFIG.ZEZ, or the expected
// rewrites no longer fit the base.
constexpr net_node kOwn[] = {{2, 280, 1701}, {2, 280, 1702}};
// The node 0 is a placeholder that foreign_address replaces. The last entry shares net 280 with
// kOwn, so there only the node tells a foreign system from an own one.
constexpr net_node kForeignNets[] = {
    {2, 5020, 0}, {2, 450, 0}, {1, 104, 0}, {3, 712, 0}, {2, 280, 0}};

std::string address_text(const net_node& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

net_node foreign_address(rng& r) {
  net_node a = r.pick(kForeignNets);
  a.node = 1 + r.below(999);  // never 1701 or 1702
  return a;
}

// Copies at most size - 1 characters, so the last byte of the field keeps the NUL that header()
// filled in: a 36-byte field takes 35 characters.
void put_text(std::string& raw, std::size_t offset, std::size_t size, std::string_view s) {
  for (std::size_t i = 0; i < s.size() && i + 1 < size; ++i) raw[offset + i] = s[i];
}

// Low byte first whatever the host's byte order: 1701 (0x06A5) is stored as A5 06. Bits above the
// sixteenth are dropped.
void put_word(std::string& raw, std::size_t offset, unsigned v) {
  raw[offset] = static_cast<char>(v & 0xFF);
  raw[offset + 1] = static_cast<char>((v >> 8) & 0xFF);
}

struct header_values {
  std::string from, to, subject, date;
  unsigned orig_net = 0, orig_node = 0, dest_net = 280, dest_node = 1701;
  unsigned reply_to = 0, attribute = 0;
};

std::string header(const header_values& h) {
  // Fields not written below stay zero. The offsets must match what readers use: the floor program
  // takes the origin node from 168, the origin net from 172 and the mark from 184.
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

// The first word goes in unchecked, so max_len holds only if it is at least the longest word, nine
// letters; callers pass 20 or more. With 17 characters and a limit of 20, "at" still fits exactly,
// while "echo" would make 22 and ends the line.
std::string words(rng& r, std::size_t max_len) {
  std::string s;
  for (;;) {
    std::string_view w = r.pick(kWords);
    if (!s.empty() && s.size() + 1 + w.size() > max_len) break;
    if (!s.empty()) s += ' ';
    s += w;
    if (s.size() >= max_len) break;
  }
  return s;
}

std::string seen_by_line(rng& r, const net_node& from) {
  std::string line = "SEEN-BY: " + std::to_string(from.net) + "/" + std::to_string(from.node);
  unsigned net = from.net;
  // The target is 40 to 75 characters and is tested before each entry, so a line can run past it
  // by part of the last entry.
  std::size_t target = 40 + r.below(36);
  while (line.size() < target) {
    line += ' ';
    if (r.below(4) == 0) {
      net = r.pick(kForeignNets).net;
      line += std::to_string(net);
      line += '/';
    }
    line += std::to_string(1 + r.below(999));
  }
  return line;
}

// Tear line kinds, by how the guard treats them.
enum class tear_kind { opus, bare, opus_caps, foreign, none };

struct message_plan {
  bool own = false;
  bool origin_has_own_text = false;
  tear_kind tear = tear_kind::opus;
};

// Message k of the base: its bytes, and what the default settings make of it.
std::string make_message(std::uint64_t seed, std::uint64_t k, message_plan& plan) {
  // Seeding from seed and k alone lets message k come out the same whatever was generated before
  // it. The discarded first draw is part of the sequence too.
  rng r{seed * 0x2545F4914F6CDD1DULL ^ (k + 1) * 0x9E3779B97F4A7C15ULL};
  r.next();

  // Text size: log-normal around 1.2 KB, kept within 300 B .. 8 KB.
  double z =
      std::sqrt(-2.0 * std::log(1.0 - r.uniform())) * std::cos(6.283185307179586 * r.uniform());
  // z is a standard normal value (Box-Muller), so the median is 1200 bytes: z = 1 gives about
  // 2186, and z = -3 gives about 198, which the next line raises to 300.
  double size = std::exp(std::log(1200.0) + 0.6 * z);
  std::size_t text_size = size < 300 ? 300 : size > 8192 ? 8192 : static_cast<std::size_t>(size);

  plan = {};
  plan.own = r.below(2) == 0;
  net_node from = plan.own ? kOwn[r.below(10) < 7 ? 0 : 1] : foreign_address(r);

  net_node origin_addr = from;
  plan.origin_has_own_text = plan.own;
  // The header keeps the own address while the origin line names a foreign one, so such a message
  // must not count as a rewrite. Foreign messages skip this draw.
  if (plan.own && r.below(100) < 3) {  // gated through: the origin names another system
    origin_addr = foreign_address(r);
    plan.origin_has_own_text = false;
  }
  std::string origin_text = address_text(origin_addr);
  // The suffix leaves the address intact as a substring: "2:280/1701.5" still contains
  // "2:280/1701", so own messages keep matching.
  if (r.below(20) == 0) origin_text += "." + std::to_string(1 + r.below(30));  // a point

  unsigned t = r.below(100);
  // Cumulative limits: 78% opus, 8% bare, 2% opus_caps, 8% foreign and 4% none. For example, t =
  // 87 fails the first two tests and becomes opus_caps.
  plan.tear = t < 78   ? tear_kind::opus
              : t < 86 ? tear_kind::bare
              : t < 88 ? tear_kind::opus_caps
              : t < 96 ? tear_kind::foreign
                       : tear_kind::none;

  header_values h;
  h.from = r.pick(kNames);
  unsigned to = r.below(100);
  h.to = to < 85 ? "All" : to < 88 ? "Sysop" : r.pick(kNames);
  h.subject = words(r, 20 + r.below(40));
  char date[32];
  // Always 19 characters, which with the NUL exactly fills the 20-byte date field. Days stop at
  // 28, so they exist in every month.
  std::snprintf(date, sizeof date, "%02u %s %02u  %02u:%02u:%02u", 1 + r.below(28), r.pick(kMonths),
                88 + r.below(8), r.below(24), r.below(60), r.below(60));
  h.date = date;
  h.orig_net = from.net;
  h.orig_node = from.node;
  h.attribute = plan.own ? 0x0100 : 0;

  // Trailer first, so the body can fill the size that is left.
  std::string tail;
  switch (plan.tear) {
    case tear_kind::opus:
      tail += "--- Opus 1.03b\r";
      break;
    case tear_kind::bare:
      tail += "---\r";
      break;
    case tear_kind::opus_caps:
      tail += "--- OPUS 1.03b\r";
      break;
    case tear_kind::foreign:
      tail += std::string(r.pick(kForeignTears)) + "\r";
      break;
    case tear_kind::none:
      break;
  }
  tail += " * Origin: " + std::string(r.pick(kBoards)) + " (" + origin_text + ")\r";
  unsigned seen_by = 1 + r.below(3);
  for (unsigned i = 0; i < seen_by; ++i) tail += seen_by_line(r, from) + "\r";
  // The letter after \x01 must not be a hex digit, or the escape would swallow it.
  tail += "\x01PATH: " + std::to_string(from.net) + "/" + std::to_string(from.node);
  if (r.below(2))
    tail += " " + std::to_string(r.pick(kForeignNets).net) + "/" + std::to_string(1 + r.below(999));
  tail += "\r";
  // Added as a char, because appending the literal "\0" would add nothing.
  tail += '\0';

  char kludge[96];
  // The mask keeps the number to 32 bits, so %08llx prints exactly eight digits.
  std::snprintf(kludge, sizeof kludge, "\x01MSGID: %s %08llx\r", address_text(from).c_str(),
                static_cast<unsigned long long>(r.next() & 0xFFFFFFFFULL));
  std::string text = kludge;
  if (r.below(10) < 3) {
    std::snprintf(kludge, sizeof kludge, "\x01REPLY: %s %08llx\r",
                  address_text(foreign_address(r)).c_str(),
                  static_cast<unsigned long long>(r.next() & 0xFFFFFFFFULL));
    text += kludge;
  }

  // Falls back to 0 where the unsigned subtraction would wrap. The loop below still writes one
  // paragraph then, and in general overshoots by up to a paragraph, so text_size is a goal and not
  // a limit.
  std::size_t body_target =
      text_size > text.size() + tail.size() ? text_size - text.size() - tail.size() : 0;
  std::size_t body_start = text.size();
  do {
    unsigned kind = r.below(100);
    // Drawn for the separator kind too, which does not use it.
    unsigned lines = 1 + r.below(5);
    if (kind < 15) {
      std::string initials = {static_cast<char>('A' + r.below(26)),
                              static_cast<char>('A' + r.below(26))};
      for (unsigned i = 0; i < lines; ++i)
        text += " " + initials + "> " + words(r, 50 + r.below(20)) + "\r";
    } else if (kind < 17) {
      // Looks like a tear line but is none: the character after the first three hyphens is neither
      // blank nor the end of the line.
      text += "-----\r";
    } else {
      for (unsigned i = 0; i < lines; ++i) text += words(r, 55 + r.below(22)) + "\r";
    }
    text += "\r";  // empty line between paragraphs
  } while (text.size() - body_start < body_target);

  return header(h) + text + tail;
}

bool make_dir(const std::string& path, std::string& error) {
  // An existing path counts as success, as generate_base may already have created layout.dir
  // through create_directories.
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  error = path + ": " + std::strerror(errno);
  return false;
}

std::string area_name(std::uint32_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "ECHO%04u", static_cast<unsigned>(i + 1));
  return name;
}

}  // namespace

bool write_generated_file(const std::string& path, const std::string& bytes, std::string& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. Empty
    // input skips it and leaves an empty file.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Must come after the last write, which would set the modification time to now.
  struct timespec times[2] = {{generated_mtime, 0}, {generated_mtime, 0}};
  bool ok = ::futimens(fd, times) == 0;
  // close stands first so that it runs even when futimens failed; the other way round the
  // descriptor would stay open.
  ok = ::close(fd) == 0 && ok;
  if (!ok) error = path + ": " + std::strerror(errno);
  return ok;
}

bool generate_base(const base_layout& layout, base_stats& stats, std::string& error) {
  stats = {};
  std::error_code ec;
  // Makes missing parents, which mkdir does not. Its error is ignored because make_dir then fails
  // and reports the reason.
  std::filesystem::create_directories(layout.dir, ec);
  if (!make_dir(layout.dir, error) || !make_dir(layout.dir + "/MAIL", error)) return false;

  std::string config = "; Benchmark system\r\nNODE 2:280/1701\r\nAKA 2:280/1702\r\n";
  if (layout.with_origin) config += "ORIGIN 2:280/1701\r\n";
  if (!write_generated_file(layout.dir + "/CONFIG.ZEZ", config, error)) return false;

  // The text before " ! " on the header line is what the floor program uses as its default origin
  // text.
  std::string areas =
      "; Areas of the benchmark base\r\nThe Bench Test BBS, Testville ! Sam Sysop\r\n";
  for (std::uint32_t i = 0; i < layout.areas; ++i)
    areas += "MAIL\\" + area_name(i) + " BENCH." + area_name(i) + "\r\n";
  if (!write_generated_file(layout.dir + "/AREAS.BBS", areas, error)) return false;

  // Messages are numbered from 2, so 1000 of them end at 1001.
  const std::uint32_t top = layout.messages_per_area + 1;
  // Capped at 32767 because the mark is read back as a signed 16-bit number, and one that is not
  // positive is taken as 1.
  const std::uint16_t mark =
      layout.nothing_new ? static_cast<std::uint16_t>(top > 32767 ? 32767 : top) : 1;

  for (std::uint32_t i = 0; i < layout.areas; ++i) {
    std::string dir = layout.dir + "/MAIL/" + area_name(i);
    if (!make_dir(dir, error)) return false;

    header_values h;
    h.from = "Area Manager";
    h.to = "All";
    h.subject = "High-water mark";
    h.date = "01 Jan 95  00:00:00";
    h.reply_to = mark;
    if (!write_generated_file(
            dir + "/1.MSG", header(h) + "This area belongs to the benchmark base.\r" + '\0', error))
      return false;

    // Some areas have an origin file of their own: one picks the second
    // address, one the configured origin address.
    if (i % 10 == 3 &&
        !write_generated_file(
            dir + "/ORIGIN.001",
            "Bench area " + std::to_string(i + 1) + ", second line of the net\r\n", error))
      return false;
    // The extension decides the address: "001" is read as index 1, the AKA, while "TXT" has no
    // digits and leaves the ORIGIN address in place.
    if (i % 10 == 7 &&
        !write_generated_file(dir + "/ORIGIN.TXT",
                              "Echo " + std::to_string(i + 1) + " at the bench board\r\n", error))
      return false;

    for (std::uint32_t j = 0; j < layout.messages_per_area; ++j) {
      // Widened before multiplying, so large bases do not wrap at 32 bits. With 1000 messages per
      // area, i = 3 and j = 5 give k = 3005.
      std::uint64_t k = static_cast<std::uint64_t>(i) * layout.messages_per_area + j;
      std::uint32_t number = j + 2;
      message_plan plan;
      std::string bytes = make_message(layout.seed, k, plan);
      if (!write_generated_file(dir + "/" + std::to_string(number) + ".MSG", bytes, error))
        return false;

      ++stats.messages;
      stats.bytes += bytes.size();
      // Compares the low 16 bits, as the floor program does: file 65536 becomes 0 and is not new
      // even with mark 1.
      if (static_cast<std::uint16_t>(number) <= mark) continue;
      ++stats.new_messages;
      // Only a foreign tear line blocks the rewrite; a message without any tear line passes.
      bool guard_passes = plan.tear != tear_kind::foreign;
      if (plan.own && plan.origin_has_own_text && guard_passes) ++stats.expected_rewrites;
    }
  }
  return true;
}
