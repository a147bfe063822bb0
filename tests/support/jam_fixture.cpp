/*
 * Builds JAM bases as four in-memory strings, derives the bytes expected after an edit, and checks
 * bases for consistency. build_jam lays out headers, texts and index records side by side and
 * remembers each header's offset; the with_ functions copy a base and patch or append to it,
 * finding message n through those offsets. read_message and jam_base_fault ignore the remembered
 * offsets and go through the index as a reader would, so they also work on files loaded by
 * read_jam.
 */
#include "support/jam_fixture.h"

#include <algorithm>
#include <cstring>

#include "platform/little_endian.h"
#include "support/fixture.h"

namespace {

// Overwrites four bytes in place, so they must already exist: replace throws when `at` is past the
// end, and lengthens the string when fewer than four bytes remain.
void put_at(std::string& bytes, std::size_t at, std::uint32_t value) {
  unsigned char raw[4];
  write_le32(raw, value);
  bytes.replace(at, 4, reinterpret_cast<const char*>(raw), 4);
}

std::uint32_t get_at(const std::string& bytes, std::size_t at) {
  return read_le32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

std::string subfields_of(const jam_message_plan& m) {
  std::string s;
  if (!m.oaddress.empty()) s += subfield_bytes(jam_oaddress, m.oaddress);
  s += subfield_bytes(2, m.sender);
  s += subfield_bytes(jam_receivername, m.receiver);
  s += subfield_bytes(6, m.subject);
  for (const auto& [id, data] : m.more_subfields) s += subfield_bytes(id, data);
  return s;
}

std::string jam_header_bytes(const jam_message_header& h, const std::string& subfields) {
  unsigned char raw[jam_fixed_header_size];
  encode_message_header(h, raw);
  return std::string(reinterpret_cast<const char*>(raw), sizeof raw) + subfields;
}

// Tries the lower-case spelling first; when neither exists, read_file turns the missing file into
// an empty string.
std::string file_of(const std::string& base, const char* lower, const char* upper) {
  std::string path = base + lower;
  if (!file_exists(path)) path = base + upper;
  return read_file(path);
}

}  // namespace

jam_files build_jam(const jam_base_plan& plan) {
  jam_files f;
  f.jhr.assign(jam_base_header_size, '\0');
  f.jhr.replace(0, 4, std::string("JAM\0", 4));
  put_at(f.jhr, 4, plan.date_created);
  put_at(f.jhr, 8, plan.mod_counter);
  put_at(f.jhr, 16, 0xFFFFFFFF);
  put_at(f.jhr, 20, plan.base_msg_num);
  // A lead of 3 adds "abc" and moves the first header three bytes on. jam_base_fault starts its
  // walk right behind the base header, where these bytes lie.
  for (std::size_t i = 0; i < plan.header_lead; ++i) f.jhr += static_cast<char>('a' + i % 26);
  for (std::size_t i = 0; i < plan.text_lead; ++i) f.jdt += static_cast<char>('A' + i % 26);

  std::uint32_t active = 0;
  for (std::size_t n = 0; n < plan.messages.size(); ++n) {
    const jam_message_plan& m = plan.messages[n];
    std::string subfields = subfields_of(m);
    jam_message_header h;
    h.subfield_len = static_cast<std::uint32_t>(subfields.size());
    h.date_written = 0x5F100000 + static_cast<std::uint32_t>(n);
    h.message_number = plan.base_msg_num + static_cast<std::uint32_t>(n);
    h.attribute = m.attribute;
    // Taken before the text is appended, so it is where the text will start: with text_lead 4 and
    // texts of 10 and 5 bytes, the offsets are 4 and 14.
    h.txt_offset = static_cast<std::uint32_t>(f.jdt.size());
    h.txt_len = static_cast<std::uint32_t>(m.text.size());
    h.password_crc = 0xFFFFFFFF;
    auto offset = static_cast<std::uint32_t>(f.jhr.size());
    f.header_offsets.push_back(offset);
    f.jhr += jam_header_bytes(h, subfields);
    f.jdt += m.text;
    unsigned char record[jam_index_record_size];
    encode_index_record({jam_name_crc(m.receiver), offset}, record);
    f.jdx.append(reinterpret_cast<const char*>(record), sizeof record);
    if (!(m.attribute & jam_deleted)) ++active;
  }
  // The count is known only after the loop, so it is patched into the zeroed base header here.
  put_at(f.jhr, 12, active);
  f.jlr = std::string(16, '\x11');
  return f;
}

void write_jam(const std::string& base, const jam_files& files, bool upper) {
  write_file(base + (upper ? ".JHR" : ".jhr"), files.jhr);
  write_file(base + (upper ? ".JDT" : ".jdt"), files.jdt);
  write_file(base + (upper ? ".JDX" : ".jdx"), files.jdx);
  write_file(base + (upper ? ".JLR" : ".jlr"), files.jlr);
}

jam_files read_jam(const std::string& base) {
  jam_files f;
  f.jhr = file_of(base, ".jhr", ".JHR");
  f.jdt = file_of(base, ".jdt", ".JDT");
  f.jdx = file_of(base, ".jdx", ".JDX");
  f.jlr = file_of(base, ".jlr", ".JLR");
  return f;
}

jam_files with_new_text(const jam_files& files, std::size_t n, const std::string& text) {
  jam_files f = files;
  // header_offsets is filled by build_jam and not by read_jam, so on files read back from disk
  // at() throws.
  std::uint32_t at = files.header_offsets.at(n);
  put_at(f.jhr, at + jam_txt_offset_at, static_cast<std::uint32_t>(f.jdt.size()));
  // TxtLen directly follows TxtOffset. The old text stays in .JDT with this header no longer
  // pointing at it.
  put_at(f.jhr, at + jam_txt_offset_at + 4, static_cast<std::uint32_t>(text.size()));
  f.jdt += text;
  return f;
}

jam_files with_new_recipient(const jam_files& files, std::size_t n, const std::string& text,
                             const std::string& receiver) {
  jam_files f = files;
  std::uint32_t at = files.header_offsets.at(n);
  jam_header_place place;
  decode_header_at(f.jhr, at, place);
  std::string subfields = replace_subfield(place.subfields, jam_receivername, receiver);
  jam_message_header h = place.header;
  // The new name may be longer or shorter, so the length is taken again from the rebuilt
  // subfields; the other header fields carry over from the old header.
  h.subfield_len = static_cast<std::uint32_t>(subfields.size());
  h.txt_offset = static_cast<std::uint32_t>(f.jdt.size());
  h.txt_len = static_cast<std::uint32_t>(text.size());
  f.jdt += text;
  auto new_at = static_cast<std::uint32_t>(f.jhr.size());
  f.jhr += jam_header_bytes(h, subfields);
  // Only the old header gets the flag; the copy appended above keeps the original attribute and
  // stays active.
  put_at(f.jhr, at + jam_attribute_at, place.header.attribute | jam_deleted);
  // An index record holds the recipient's CRC in its first four bytes and the header offset in the
  // next four.
  put_at(f.jdx, n * jam_index_record_size, jam_name_crc(receiver));
  put_at(f.jdx, n * jam_index_record_size + 4, new_at);
  // Keeps the offsets current, so a further edit of message n starts from the new header and not
  // the deleted one.
  f.header_offsets[n] = new_at;
  return f;
}

jam_files with_mod_counter(const jam_files& files, std::uint32_t by) {
  jam_files f = files;
  // Unsigned 32-bit addition: a counter of 0xFFFFFFFF raised by 1 wraps to 0.
  put_at(f.jhr, jam_mod_counter_at, get_at(f.jhr, jam_mod_counter_at) + by);
  return f;
}

jam_read_back read_message(const jam_files& files, std::size_t n) {
  jam_read_back back;
  jam_index_record record;
  jam_header_place place;
  if (!index_record(files.jdx, n, record)) return back;
  if (decode_header_at(files.jhr, record.hdr_offset, place) != jam_header_fault::none) return back;
  const jam_message_header& h = place.header;
  // The offset is checked first so that the subtraction cannot wrap. In a .JDT of 100 bytes,
  // offset 90 with length 10 passes and length 11 does not.
  if (h.txt_offset > files.jdt.size() || files.jdt.size() - h.txt_offset < h.txt_len) return back;
  back.found = true;
  // DELETED does not make a message unfound; the caller has to look at the attribute.
  back.attribute = h.attribute;
  std::string_view receiver;
  if (find_subfield(place.subfields, jam_receivername, receiver)) back.receiver = receiver;
  back.text = files.jdt.substr(h.txt_offset, h.txt_len);
  return back;
}

std::string jam_base_fault(const jam_files& files) {
  auto text_inside = [&files](const jam_message_header& h) {
    return h.txt_offset <= files.jdt.size() && files.jdt.size() - h.txt_offset >= h.txt_len;
  };
  std::vector<std::uint32_t> indexed;
  jam_index_record record;
  for (std::size_t n = 0; index_record(files.jdx, n, record); ++n) {
    // A record marked as having no message is legitimate and is skipped, but it still counts in n.
    if (record.hdr_offset == jam_no_message) continue;
    jam_header_place place;
    if (decode_header_at(files.jhr, record.hdr_offset, place) != jam_header_fault::none) {
      return "index record " + std::to_string(n) + " leads to no header (offset " +
             std::to_string(record.hdr_offset) + ", .JHR " + std::to_string(files.jhr.size()) +
             " bytes)";
    }
    if (!text_inside(place.header)) return "text of index record " + std::to_string(n);
    indexed.push_back(record.hdr_offset);
  }
  std::size_t at = jam_base_header_size;
  while (at < files.jhr.size()) {
    jam_header_place place;
    if (decode_header_at(files.jhr, static_cast<std::uint32_t>(at), place) !=
        jam_header_fault::none) {
      return "no header at " + std::to_string(at);
    }
    bool reached = std::find(indexed.begin(), indexed.end(), at) != indexed.end();
    // A deleted header may be orphaned, as with_new_recipient leaves the old one; an active one
    // must be in the index.
    if (!(place.header.attribute & jam_deleted) && !reached) {
      return "header " + std::to_string(place.header.message_number) + " at " + std::to_string(at) +
             " is not deleted and no index record leads to it";
    }
    // Applies to deleted headers too, which the index pass may not have seen.
    if (!text_inside(place.header)) return "text of the header at " + std::to_string(at);
    // Headers carry no link to the next one, so a wrong subfield_len makes the walk land off a
    // header and usually shows up as "no header at".
    at += jam_fixed_header_size + place.header.subfield_len;
  }
  return "";
}
