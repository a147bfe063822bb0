// A JAM base from the shell, for the interop check, on the program's own
// JAM reader:
//   jam_tool write BASE FROM TO SUBJECT ADDRESS MSGID TEXTFILE
//     appends a local echomail message as a message editor writes it
//     (LOCAL and TYPEECHO, OADDRESS, MSGID, the text with CR line ends),
//     under the JAM lock, with ModCounter and ActiveMsgs raised;
//   jam_tool text BASE N       writes message N's text (N counts from 1 in
//                              the index) to standard output;
//   jam_tool receiver BASE N   its RECEIVERNAME;
//   jam_tool check BASE        reads every message through the index and
//                              fails on any fault;
//   jam_tool unsafe BASE       lists every value crashmail 1.7 reads that
//                              has a byte of 0x80 or more in its lower three
//                              (it misreads them); fails when there is one;
//   jam_tool list BASE         one line per message: number, attribute, size.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "message/jam_base.h"
#include "platform/little_endian.h"

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "jam_tool: %s\n", what.c_str());
  std::exit(1);
}

std::string read_all(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) die("cannot open " + path);
  std::string bytes;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

// The base's files in lower case, as crashmail names them.
struct base_files {
  std::string jhr, jdt, jdx;
};

base_files load(const std::string& base) {
  return {read_all(base + ".jhr"), read_all(base + ".jdt"), read_all(base + ".jdx")};
}

struct message {
  std::uint32_t number;
  jam_header_place place;
  std::string text;
};

std::vector<message> messages(const base_files& f) {
  jam_base_header base;
  if (!decode_base_header(f.jhr, base)) die("wrong base signature");
  std::vector<message> list;
  jam_index_record r;
  for (std::size_t n = 0; index_record(f.jdx, n, r); ++n) {
    if (r.hdr_offset == jam_no_message) continue;
    message m{static_cast<std::uint32_t>(base.base_msg_num + n), {}, {}};
    jam_header_fault fault = decode_header_at(f.jhr, r.hdr_offset, m.place);
    if (fault != jam_header_fault::none) {
      die("message " + std::to_string(m.number) + ": " + jam_fault_text(fault));
    }
    const jam_message_header& h = m.place.header;
    if (h.txt_offset > f.jdt.size() || f.jdt.size() - h.txt_offset < h.txt_len) {
      die("message " + std::to_string(m.number) + ": text outside the text file");
    }
    if (h.message_number != m.number) die("message " + std::to_string(m.number) + ": wrong number");
    m.text = f.jdt.substr(h.txt_offset, h.txt_len);
    list.push_back(m);
  }
  return list;
}

const message& nth(const std::vector<message>& list, const char* n) {
  std::size_t i = std::strtoul(n, nullptr, 10);
  if (i < 1 || i > list.size()) die(std::string("no message ") + n);
  return list[i - 1];
}

bool unsafe_value(std::uint32_t v) {
  return (v & 0x80) || (v & 0x8000) || (v & 0x800000);
}

int list_unsafe(const base_files& f) {
  int found = 0;
  auto note = [&found](const std::string& what, std::uint32_t v) {
    if (!unsafe_value(v)) return;
    std::printf("%s = 0x%X\n", what.c_str(), v);
    ++found;
  };
  jam_index_record r;
  for (std::size_t n = 0; index_record(f.jdx, n, r); ++n) {
    std::string at = "record " + std::to_string(n) + " ";
    note(at + "HdrOffset", r.hdr_offset);
    jam_header_place p;
    if (decode_header_at(f.jhr, r.hdr_offset, p) != jam_header_fault::none) continue;
    note(at + "SubfieldLen", p.header.subfield_len);
    note(at + "TxtOffset", p.header.txt_offset);
    note(at + "TxtLen", p.header.txt_len);
    std::string_view rest = p.subfields;
    while (rest.size() >= jam_subfield_head_size) {
      std::uint32_t length = read_le32(reinterpret_cast<const unsigned char*>(rest.data()) + 4);
      note(at + "DatLen", length);
      rest.remove_prefix(jam_subfield_head_size + length);
    }
  }
  return found;
}

void put(std::string& bytes, std::size_t at, std::uint32_t v) {
  unsigned char raw[4];
  write_le32(raw, v);
  bytes.replace(at, 4, reinterpret_cast<const char*>(raw), 4);
}

void write_message(const std::string& base, char** arg) {
  std::string text = read_all(arg[5]);
  for (char& c : text)
    if (c == '\n') c = '\r';
  int fd = open((base + ".jhr").c_str(), O_RDWR);
  if (fd < 0) die("cannot open " + base + ".jhr");
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_len = 1;
  if (fcntl(fd, F_SETLKW, &lock) != 0) die("cannot lock");
  base_files f = load(base);
  jam_base_header b;
  if (!decode_base_header(f.jhr, b)) die("wrong base signature");
  std::string subfields = subfield_bytes(jam_oaddress, arg[3]) + subfield_bytes(2, arg[0]) +
                          subfield_bytes(jam_receivername, arg[1]) + subfield_bytes(6, arg[2]) +
                          subfield_bytes(4, arg[4]);
  jam_message_header h;
  h.subfield_len = static_cast<std::uint32_t>(subfields.size());
  h.date_written = 1766419200;
  h.message_number = b.base_msg_num + static_cast<std::uint32_t>(f.jdx.size() / 8);
  h.attribute = jam_local | 0x01000000;  // TYPEECHO
  h.txt_offset = static_cast<std::uint32_t>(f.jdt.size());
  h.txt_len = static_cast<std::uint32_t>(text.size());
  h.msgid_crc = jam_name_crc(arg[4]);
  h.reply_crc = 0xFFFFFFFF;
  h.password_crc = 0xFFFFFFFF;
  unsigned char raw[jam_fixed_header_size];
  encode_message_header(h, raw);
  unsigned char record[jam_index_record_size];
  encode_index_record({jam_name_crc(arg[1]), static_cast<std::uint32_t>(f.jhr.size())}, record);
  f.jdt += text;
  f.jhr.append(reinterpret_cast<char*>(raw), sizeof raw);
  f.jhr += subfields;
  f.jdx.append(reinterpret_cast<char*>(record), sizeof record);
  put(f.jhr, 8, b.mod_counter + 1);
  put(f.jhr, 12, b.active_msgs + 1);
  for (const auto& [ext, bytes] : {std::pair{".jdt", &f.jdt}, std::pair{".jdx", &f.jdx}}) {
    FILE* out = std::fopen((base + ext).c_str(), "wb");
    if (!out || std::fwrite(bytes->data(), 1, bytes->size(), out) != bytes->size() ||
        std::fclose(out) != 0) {
      die("cannot write " + base + ext);
    }
  }
  if (pwrite(fd, f.jhr.data(), f.jhr.size(), 0) != static_cast<ssize_t>(f.jhr.size())) {
    die("cannot write " + base + ".jhr");
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) die("usage: jam_tool write|text|receiver|check|unsafe|list BASE ...");
  std::string command = argv[1], base = argv[2];
  if (command == "write" && argc == 9) {
    write_message(base, argv + 3);
    return 0;
  }
  base_files f = load(base);
  if (command == "check") {
    std::printf("%zu messages\n", messages(f).size());
    return 0;
  }
  if (command == "unsafe") return list_unsafe(f) == 0 ? 0 : 1;
  std::vector<message> list = messages(f);
  if (command == "list") {
    for (const auto& m : list) {
      std::printf("%u attr=0x%08X hdr=0x%X txt=0x%X+0x%X\n", m.number, m.place.header.attribute,
                  m.place.offset, m.place.header.txt_offset, m.place.header.txt_len);
    }
    return 0;
  }
  if ((command == "text" || command == "receiver") && argc == 4) {
    const message& m = nth(list, argv[3]);
    std::string_view receiver;
    if (command == "receiver") {
      find_subfield(m.place.subfields, jam_receivername, receiver);
      std::fwrite(receiver.data(), 1, receiver.size(), stdout);
    } else {
      std::fwrite(m.text.data(), 1, m.text.size(), stdout);
    }
    return 0;
  }
  die("unknown command " + command);
}
