/*
 * Builds, from one seed, a directory of synthetic message bases and the two configuration files
 * that name them. Each base grows in memory as two strings, the data file and its index: a message
 * is made from random draws, packed by xmsg and appended by lay, and its offset is kept in a list.
 * Once the frames of a base are placed, link fills in their headers from that list, the base
 * header goes over the zeros kept for it, and both strings are written out. One generator runs
 * through all bases, so adding, dropping or reordering a draw changes what is generated after it.
 */
#include "squish_gen.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "splitmix.h"

namespace {

// The bytes are laid out here from the format's description, not with the
// program's own encoders, so that the two are checked against each other.
constexpr std::size_t header_size = 256, frame_header_size = 28, xmsg_size = 238, record_size = 12;
constexpr std::uint32_t frame_id = 0xAFAE4453;
constexpr std::uint32_t attr_read = 0x4, attr_local = 0x100, attr_uid = 0x20000;
// The address also stands as literal text in the origin lines, SEEN-BY and CONFIG.ZEZ, so a change
// here must be made there too.
constexpr std::uint16_t own_zone = 2, own_net = 280, own_node = 1701;

constexpr const char* words[] = {"the",   "message", "area",   "node",  "echo",  "mail",
                                 "point", "sysop",   "board",  "modem", "file",  "night",
                                 "call",  "packet",  "tosser", "link",  "about", "with",
                                 "from",  "that",    "will",   "know",  "think", "thanks"};
// The index is drawn with a fixed r.below(5), so an added name is not picked until that bound
// grows as well; words takes its bound from sizeof.
constexpr const char* names[] = {"Ann Reader", "Bob Poster", "Carla Modem", "Dave Packet",
                                 "Erin Node"};
constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Counts only flushed lines towards the target of 150 to 1949 bytes, so the result runs somewhat
// past it. The loop can end only right after a flush, when `line` is empty, so the final "\r" adds
// an empty line.
std::string body(rng& r) {
  std::string text;
  std::uint32_t size = 150 + r.below(1800);
  std::string line;
  while (text.size() < size) {
    line += words[r.below(sizeof words / sizeof *words)];
    if (line.size() > 60) {
      text += line + "\r";
      line.clear();
    } else {
      line += ' ';
    }
  }
  return text + line + "\r";
}

// What older texts left in a frame's unused bytes.
std::string leftovers(rng& r, std::size_t n) {
  std::string s;
  while (s.size() < n) s += std::string(words[r.below(sizeof words / sizeof *words)]) + " ";
  s.resize(n);
  return s;
}

void put16(std::string& bytes, std::size_t at, std::uint32_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Copies at most size - 1 characters: a 36-byte field takes 35, and its last byte keeps the zero
// the buffer was created with. Longer text is cut without notice.
void put_text(std::string& bytes, std::size_t at, std::size_t size, const std::string& s) {
  for (std::size_t i = 0; i < s.size() && i + 1 < size; ++i) bytes[at + i] = s[i];
}

// The index's hash of the "to" name: lower-cased A-Z shifted in four bits at
// a time, a set top nibble ORed into bits 4-7 and kept, bit 31 cleared.
std::uint32_t name_hash(const std::string& name) {
  std::uint32_t h = 0;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
    // For "All" h goes 0x61, 0x67C, 0x682C. In longer names the next shift pushes the top nibble
    // out of the 32 bits, so it is folded into the low byte first.
    h = (h << 4) + byte;
    std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h |= (g >> 24) | g;
  }
  return h & 0x7FFFFFFFu;
}

struct message_values {
  std::uint32_t attr = attr_uid;
  std::string from, to, subject;
  std::uint16_t orig_net = 0, orig_node = 0;
  bool tossed = false;
  std::time_t written = 0;
  std::uint32_t umsgid = 0;
};

std::string xmsg(const message_values& m) {
  // Fields not set below, and the padding after each text, rely on this zero fill.
  std::string x(xmsg_size, '\0');
  put32(x, 0, m.attr);
  put_text(x, 4, 36, m.from);
  put_text(x, 40, 36, m.to);
  put_text(x, 76, 72, m.subject);
  put16(x, 148, own_zone);
  put16(x, 150, m.orig_net);
  put16(x, 152, m.orig_node);
  if (m.tossed) {  // a tosser stores its own address as the destination
    put16(x, 156, own_zone);
    put16(x, 158, own_net);
    put16(x, 160, own_node);
  }
  std::tm t{};
  ::gmtime_r(&m.written, &t);
  // Packed as day, month and years since 1980: 15 March 2001 gives 21 << 9 | 3 << 5 | 15 = 0x2A6F.
  // The time keeps two-second steps, so 13:45:30 gives 0x6DAF.
  unsigned date = static_cast<unsigned>(t.tm_mday | (t.tm_mon + 1) << 5 | (t.tm_year - 80) << 9);
  unsigned time = static_cast<unsigned>(t.tm_sec / 2 | t.tm_min << 5 | t.tm_hour << 11);
  put16(x, 164, date);
  put16(x, 166, time);
  put16(x, 168, date);  // arrived: the same minute will do
  put16(x, 170, time);
  // Minutes that match the TZUTC control lines, 0300 for tossed messages and 0100 for own ones;
  // change both together.
  put16(x, 172, static_cast<std::uint16_t>(m.tossed ? 180 : 60));
  put32(x, 214, m.umsgid);
  char text[32];
  // Always 19 characters, as in "15 Mar 01  13:45:30", which with the closing zero exactly fills
  // the last 20 bytes of the XMSG.
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", t.tm_mday, months[t.tm_mon],
                t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
  put_text(x, 218, 20, text);
  return x;
}

// No length here counts the 28-byte frame header. With 40 bytes of control text, 500 of body and
// 100 unused, clen is 40, msg_length 238 + 40 + 500 = 778 and frame_length 878.
struct frame_place {
  std::uint32_t at, frame_length, msg_length, clen;
};

// Lays a frame's bytes at the end of `sqd`, its header to be filled in
// when the chains are known.
frame_place lay(std::string& sqd, const std::string& used, std::uint32_t clen, std::string unused) {
  // The base header is already in `sqd`, so the first frame lies at 256 and offset 0 stays free to
  // mark the end of a chain. Offsets have 32 bits, which limits a base to 4 GiB.
  auto at = static_cast<std::uint32_t>(sqd.size());
  sqd += std::string(frame_header_size, '\0');
  sqd += used;
  sqd += unused;
  return {at, static_cast<std::uint32_t>(used.size() + unused.size()),
          static_cast<std::uint32_t>(used.size()), clen};
}

// Chains the frames in vector order: with frames at 256, 1400 and 3000, the middle one gets next
// 3000 and previous 256. Runs after the last lay, since a frame's successor is unknown until then.
void link(std::string& sqd, const std::vector<frame_place>& chain, std::uint16_t type) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    std::size_t at = chain[i].at;
    put32(sqd, at, frame_id);
    put32(sqd, at + 4, i + 1 < chain.size() ? chain[i + 1].at : 0);
    put32(sqd, at + 8, i > 0 ? chain[i - 1].at : 0);
    put32(sqd, at + 12, chain[i].frame_length);
    put32(sqd, at + 16, chain[i].msg_length);
    put32(sqd, at + 20, chain[i].clen);
    put16(sqd, at + 24, type);
  }
}

}  // namespace

bool generate_squish_bases(const squish_layout& layout, base_stats& stats, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(layout.dir + "/squish", ec);
  if (ec) {
    error = "cannot create " + layout.dir;
    return false;
  }
  stats = base_stats{};
  std::string areas = "Bench Squish Board ! Jane Sysop\r\n";
  rng r{layout.seed};
  for (std::uint32_t b = 1; b <= layout.bases; ++b) {
    char name[16];
    std::snprintf(name, sizeof name, "echo%04u", b);
    char tag[16];
    std::snprintf(tag, sizeof tag, "ECHO%04u", b);
    areas += std::string("$squish\\") + name + " " + tag + "\r\n";
    std::string sqd(header_size, '\0'), sqi;
    std::vector<frame_place> messages, free;
    // A third of the bases lost a message or two to a kill, whose frames
    // wait on the free chain.
    std::uint32_t kills = b % 3 == 0 ? 1 + r.below(2) : 0;
    std::uint32_t umsgid = 0;
    bool any_new = false;
    for (std::uint32_t n = 0; n < layout.messages_per_base; ++n) {
      // Draws only while a kill is left, and by chance a base may get fewer killed frames than
      // planned. They come on top of the live messages, whose number stays messages_per_base.
      if (kills > 0 && r.below(layout.messages_per_base) < 2) {
        --kills;
        // The killed message had used up a number, so the live ones show a gap: one kill ahead of
        // the third message leaves 1, 2, 4.
        ++umsgid;
        free.push_back(lay(sqd, "", 0, leftovers(r, 300 + r.below(1500))));
      }
      bool own = r.below(2) == 0;
      auto node = static_cast<std::uint16_t>(own ? own_node : 1 + r.below(999));
      std::string address = own ? "2:280/1701" : "2:5020/" + std::to_string(node);
      message_values m;
      m.tossed = !own;
      m.from = names[r.below(5)];
      m.to = r.below(4) == 0 ? "Sysop" : "All";
      m.subject = "Bench message " + std::to_string(n);
      m.orig_net = own ? own_net : 5020;
      m.orig_node = node;
      // Ten minutes apart within a base, and one second later from base to base.
      m.written = static_cast<std::time_t>(generated_mtime) + 600 * n + b;
      m.umsgid = ++umsgid;
      if (own)
        m.attr |= attr_local;
      else if (r.below(5) == 0)
        m.attr |= attr_read;

      char msgid[64];
      std::snprintf(msgid, sizeof msgid, "\x01MSGID: %s %08x", address.c_str(),
                    static_cast<unsigned>(r.next()));
      std::string control = msgid + std::string(own ? "\x01TZUTC: 0100" : "\x01TZUTC: 0300");
      std::string text = body(r);
      text += own && r.below(2) ? "---\r" : "--- Opus 1.03b\r";
      text += " * Origin: Somewhere (" + address + ")\r";
      if (!own) {
        text += "SEEN-BY: 280/1701 5020/1 " + std::to_string(node) + "\r";
        text += "\x01PATH: 5020/" + std::to_string(node) + " 1\r";
      }
      // A tosser writes neither NUL; an editor that stores C strings ends both.
      if (own && r.below(4) == 0) {
        // Added before lay runs, so that clen and the message length count these bytes.
        control += '\0';
        text += '\0';
      }
      // A frame reused from the free chain keeps its greater length.
      std::string slack = r.below(8) == 0 ? leftovers(r, 1 + r.below(200)) : "";
      messages.push_back(
          lay(sqd, xmsg(m) + control + text, static_cast<std::uint32_t>(control.size()), slack));
      std::string record(record_size, '\0');
      put32(record, 0, messages.back().at);
      put32(record, 4, m.umsgid);
      // name_hash leaves bit 31 clear, which gives the index room for the read flag there.
      put32(record, 8, name_hash(m.to) | (m.attr & attr_read ? 0x80000000u : 0));
      sqi += record;
      ++stats.messages;
      if (own) {
        ++stats.new_messages;
        any_new = true;
      }
    }
    link(sqd, messages, 0);
    link(sqd, free, 1);
    put16(sqd, 0, header_size);
    put32(sqd, 4, layout.messages_per_base);
    put32(sqd, 8, layout.messages_per_base);
    // The next number to hand out, past those of killed messages too.
    put32(sqd, 20, umsgid + 1);
    if (!messages.empty()) {
      put32(sqd, 104, messages.front().at);
      put32(sqd, 108, messages.back().at);
    }
    if (!free.empty()) {
      put32(sqd, 112, free.front().at);
      put32(sqd, 116, free.back().at);
    }
    // The end of the last frame, where the next new one is to go; it has to be taken after every
    // lay.
    put32(sqd, 120, static_cast<std::uint32_t>(sqd.size()));
    put16(sqd, 130, frame_header_size);
    std::string base = layout.dir + "/squish/" + name;
    if (!write_generated_file(base + ".sqd", sqd, error) ||
        !write_generated_file(base + ".sqi", sqi, error))
      return false;
    // Counts the bases only, not CONFIG.ZEZ and AREAS.BBS.
    stats.bytes += sqd.size() + sqi.size();
    if (any_new) stats.expected_rewrites += 2;
  }
  return write_generated_file(layout.dir + "/CONFIG.ZEZ",
                              "NODE 2:280/1701\r\nORIGIN 2:280/1701\r\n", error) &&
         write_generated_file(layout.dir + "/AREAS.BBS", areas, error);
}
