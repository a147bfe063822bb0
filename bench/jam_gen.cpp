/*
 * Builds each JAM base completely in memory, as one string per file, and writes the files once its
 * last message is in. The lengths of the growing strings serve as the file offsets stored in the
 * headers and index records, so each offset has to be taken before its bytes are appended. A
 * single random generator runs through all bases, which makes the order of the draws part of the
 * output. The two configuration files come last, when the area list is complete.
 */
#include "jam_gen.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "message/jam_base.h"
#include "platform/little_endian.h"
#include "splitmix.h"

namespace {

constexpr const char* words[] = {"the",   "message", "area",   "node",  "echo",  "mail",
                                 "point", "sysop",   "board",  "modem", "file",  "night",
                                 "call",  "packet",  "tosser", "link",  "about", "with",
                                 "from",  "that",    "will",   "know",  "think", "thanks"};
// The sender is picked with below(5), so a change in the number of names needs that call changed
// too.
constexpr const char* names[] = {"Ann Reader", "Bob Poster", "Carla Modem", "Dave Packet",
                                 "Erin Node"};

// The text grows a whole line at a time, when a line passes 60 characters, so the loop ends right
// after a flush with line empty. The return therefore adds one bare CR, and the tear line the
// caller appends starts a line of its own.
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

// Overwrites four bytes in place, so the string must already reach at + 4; otherwise replace would
// change its length.
void put(std::string& bytes, std::size_t at, std::uint32_t v) {
  unsigned char raw[4];
  write_le32(raw, v);
  bytes.replace(at, 4, reinterpret_cast<const char*>(raw), 4);
}

}  // namespace

bool generate_jam_bases(const jam_layout& layout, base_stats& stats, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(layout.dir + "/JAM", ec);
  if (ec) {
    error = "cannot create " + layout.dir;
    return false;
  }
  stats = base_stats{};
  std::string areas = "Bench JAM Board ! Jane Sysop\r\n";
  rng r{layout.seed};
  for (std::uint32_t b = 1; b <= layout.bases; ++b) {
    char name[16];
    std::snprintf(name, sizeof name, "ECHO%04u", b);
    areas += std::string("JAM\\") + name + " " + name + "\r\n";
    std::string jhr(jam_base_header_size, '\0'), jdt, jdx;
    // The explicit length 4 keeps the NUL that ends the signature; a plain literal would stop
    // after three characters.
    jhr.replace(0, 4, std::string("JAM\0", 4));
    put(jhr, 4, static_cast<std::uint32_t>(generated_mtime));
    put(jhr, 16, 0xFFFFFFFF);
    // Matches the numbering below, where the first message gets number 1 + 0.
    put(jhr, 20, 1);
    bool any_new = false;
    for (std::uint32_t n = 0; n < layout.messages_per_base; ++n) {
      // Even positions are own messages: 1000 per base give 500, and 7 give 4.
      bool own = n % 2 == 0;
      std::string text = body(r);
      std::string address = own ? "2:280/1701" : "2:5020/" + std::to_string(1 + r.below(999));
      // The draw happens for own messages alone, as && skips it for the others. Adding, dropping
      // or moving a draw changes everything generated after it.
      text += own && r.below(2) ? "---\r" : "--- Opus 1.03b\r";
      text += " * Origin: Somewhere (" + address + ")\r";
      std::string to = r.below(4) == 0 ? "Sysop" : "All";
      std::string subfields = subfield_bytes(jam_oaddress, address) +
                              subfield_bytes(2, names[r.below(5)]) +
                              subfield_bytes(jam_receivername, to) +
                              subfield_bytes(6, "Bench message " + std::to_string(n)) +
                              subfield_bytes(4, address + " " + std::to_string(1000000 + n));
      if (!own)
        subfields += subfield_bytes(2001, "280/1701 5020/1") + subfield_bytes(2002, "5020/1");
      jam_message_header h;
      h.subfield_len = static_cast<std::uint32_t>(subfields.size());
      h.date_written = static_cast<std::uint32_t>(generated_mtime) + n;
      h.message_number = 1 + n;
      h.attribute = 0x01000000 | (own ? jam_local : jam_sent);
      // Read before text is appended to jdt, so it is the place where this text will start. The
      // index record below takes jhr.size() in the same way, before the header is appended.
      h.txt_offset = static_cast<std::uint32_t>(jdt.size());
      h.txt_len = static_cast<std::uint32_t>(text.size());
      h.password_crc = 0xFFFFFFFF;
      unsigned char raw[jam_fixed_header_size];
      encode_message_header(h, raw);
      unsigned char record[jam_index_record_size];
      encode_index_record({jam_name_crc(to), static_cast<std::uint32_t>(jhr.size())}, record);
      jhr.append(reinterpret_cast<char*>(raw), sizeof raw);
      jhr += subfields;
      jdt += text;
      jdx.append(reinterpret_cast<char*>(record), sizeof record);
      ++stats.messages;
      if (own) {
        ++stats.new_messages;
        any_new = true;
      }
    }
    // The message count goes into space already reserved in the header, so no offset moves.
    put(jhr, 12, layout.messages_per_base);
    std::string base = layout.dir + "/JAM/" + name;
    if (!write_generated_file(base + ".JHR", jhr, error) ||
        !write_generated_file(base + ".JDT", jdt, error) ||
        !write_generated_file(base + ".JDX", jdx, error) ||
        !write_generated_file(base + ".JLR", std::string(16, '\0'), error)) {
      return false;
    }
    stats.bytes += jhr.size() + jdt.size() + jdx.size();
    // A run changes the .JHR and the .JDT of such a base, hence two, however many own messages it
    // holds.
    if (any_new) stats.expected_rewrites += 2;
  }
  return write_generated_file(layout.dir + "/CONFIG.ZEZ",
                              "NODE 2:280/1701\r\nORIGIN 2:280/1701\r\n", error) &&
         write_generated_file(layout.dir + "/AREAS.BBS", areas, error);
}
