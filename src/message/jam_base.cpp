/*
 * Translates between the raw bytes of a JAM base and plain structs without touching a file:
 * callers pass bytes they have read and get back values, or views into those same bytes. A message
 * header passes attribute_of first, for length and signature; decode_header then copies its fields
 * and walks its subfields before it fills the caller's place. The subfield walks share
 * take_subfield, which moves a view along one entry at a time, and parse_net_node uses take_number
 * in the same way. The encoders and replace_subfield produce bytes for the caller to write.
 */
#include "message/jam_base.h"

#include <cstring>

#include "platform/little_endian.h"

namespace {

constexpr unsigned char signature[4] = {'J', 'A', 'M', 0};

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

bool has_signature(const unsigned char* raw) {
  return std::memcmp(raw, signature, sizeof signature) == 0;
}

// One subfield at the start of `rest`: its id and data; `rest` moves past it.
// False when its head or data does not fit in `rest`.
bool take_subfield(std::string_view& rest, std::uint16_t& id, std::string_view& data) {
  if (rest.size() < jam_subfield_head_size) return false;
  const unsigned char* raw = bytes_of(rest);
  id = read_le16(raw);
  std::uint32_t length = read_le32(raw + 4);
  // Compared by subtraction, which cannot wrap after the size test above, whereas adding 8 to a
  // length near 4 GB could. With 20 bytes left, a length of 12 just fits and 13 is refused.
  if (length > rest.size() - jam_subfield_head_size) return false;
  data = rest.substr(jam_subfield_head_size, length);
  rest.remove_prefix(jam_subfield_head_size + length);
  return true;
}

// Reads a decimal number of at least one digit up to 65535 from `text`.
bool take_number(std::string_view& text, std::uint16_t& value) {
  std::uint32_t n = 0;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    n = n * 10 + static_cast<std::uint32_t>(text[digits] - '0');
    // Tested after each digit, so n never passes 655359 and cannot overflow however long the digit
    // run is. On failure both text and value are left as they were.
    if (n > 0xFFFF) return false;
    ++digits;
  }
  if (digits == 0) return false;
  value = static_cast<std::uint16_t>(n);
  text.remove_prefix(digits);
  return true;
}

}  // namespace

bool decode_base_header(std::string_view jhr, jam_base_header& base) {
  if (jhr.size() < jam_base_header_size) return false;
  const unsigned char* raw = bytes_of(jhr);
  if (!has_signature(raw)) return false;
  base.date_created = read_le32(raw + 4);
  base.mod_counter = read_le32(raw + 8);
  base.active_msgs = read_le32(raw + 12);
  base.password_crc = read_le32(raw + 16);
  // The number of index record 0; the scan adds a record's position to it, so with 100 here record
  // 3 is message 103.
  base.base_msg_num = read_le32(raw + 20);
  return true;
}

jam_header_fault attribute_of(std::string_view at_header, std::uint32_t& attribute) {
  if (at_header.size() < jam_fixed_header_size) return jam_header_fault::outside_file;
  const unsigned char* raw = bytes_of(at_header);
  if (!has_signature(raw)) return jam_header_fault::wrong_signature;
  attribute = read_le32(raw + jam_attribute_at);
  return jam_header_fault::none;
}

jam_header_fault decode_header(std::string_view at_header, std::uint32_t offset,
                               jam_header_place& place) {
  std::uint32_t attribute;
  // Success here also proves that at least 76 bytes are present, which the field reads and the
  // subtraction below rely on.
  if (jam_header_fault fault = attribute_of(at_header, attribute);
      fault != jam_header_fault::none) {
    return fault;
  }
  const unsigned char* raw = bytes_of(at_header);
  jam_message_header h;
  h.revision = read_le16(raw + 4);
  h.reserved = read_le16(raw + 6);
  h.subfield_len = read_le32(raw + 8);
  h.times_read = read_le32(raw + 12);
  h.msgid_crc = read_le32(raw + 16);
  h.reply_crc = read_le32(raw + 20);
  h.reply_to = read_le32(raw + 24);
  h.reply_1st = read_le32(raw + 28);
  h.reply_next = read_le32(raw + 32);
  h.date_written = read_le32(raw + 36);
  h.date_received = read_le32(raw + 40);
  h.date_processed = read_le32(raw + 44);
  h.message_number = read_le32(raw + 48);
  h.attribute = attribute;
  h.attribute2 = read_le32(raw + 56);
  h.txt_offset = read_le32(raw + 60);
  h.txt_len = read_le32(raw + 64);
  h.password_crc = read_le32(raw + 68);
  h.cost = read_le32(raw + 72);
  if (h.subfield_len > at_header.size() - jam_fixed_header_size) {
    return jam_header_fault::subfields_outside;
  }
  std::string_view subfields = at_header.substr(jam_fixed_header_size, h.subfield_len);
  if (!subfields_valid(subfields)) return jam_header_fault::subfield_too_long;
  place.offset = offset;
  place.header = h;
  // A view into at_header, not a copy: it is good only while the caller's bytes stay in place.
  place.subfields = subfields;
  return jam_header_fault::none;
}

jam_header_fault decode_header_at(std::string_view jhr, std::uint32_t offset,
                                  jam_header_place& place) {
  // substr throws for an offset past the end, so that is caught first. An offset equal to the size
  // gives an empty view, which attribute_of reports as outside_file.
  if (offset < jam_base_header_size || offset > jhr.size()) return jam_header_fault::outside_file;
  return decode_header(jhr.substr(offset), offset, place);
}

const char* jam_fault_text(jam_header_fault fault) {
  switch (fault) {
    case jam_header_fault::none:
      return "no fault";
    case jam_header_fault::outside_file:
      return "index points outside the header file";
    case jam_header_fault::wrong_signature:
      return "header without JAM signature";
    case jam_header_fault::subfields_outside:
      return "subfields outside the header file";
    case jam_header_fault::subfield_too_long:
      return "subfield longer than its header";
  }
  return "damaged header";
}

void encode_message_header(const jam_message_header& h, unsigned char* raw) {
  // The offsets here mirror those read in decode_header and must change together with them; raw
  // needs room for 76 bytes.
  std::memcpy(raw, signature, sizeof signature);
  write_le16(raw + 4, h.revision);
  write_le16(raw + 6, h.reserved);
  write_le32(raw + 8, h.subfield_len);
  write_le32(raw + 12, h.times_read);
  write_le32(raw + 16, h.msgid_crc);
  write_le32(raw + 20, h.reply_crc);
  write_le32(raw + 24, h.reply_to);
  write_le32(raw + 28, h.reply_1st);
  write_le32(raw + 32, h.reply_next);
  write_le32(raw + 36, h.date_written);
  write_le32(raw + 40, h.date_received);
  write_le32(raw + 44, h.date_processed);
  write_le32(raw + 48, h.message_number);
  write_le32(raw + 52, h.attribute);
  write_le32(raw + 56, h.attribute2);
  write_le32(raw + 60, h.txt_offset);
  write_le32(raw + 64, h.txt_len);
  write_le32(raw + 68, h.password_crc);
  write_le32(raw + 72, h.cost);
}

bool subfields_valid(std::string_view subfields) {
  std::uint16_t id;
  std::string_view data;
  // Even a subfield without data takes its 8 head bytes off the view, so the loop ends. A
  // remainder of 1 to 7 bytes makes the whole list invalid.
  while (!subfields.empty()) {
    if (!take_subfield(subfields, id, data)) return false;
  }
  return true;
}

bool find_subfield(std::string_view subfields, std::uint16_t id, std::string_view& data) {
  std::uint16_t found_id;
  // Each subfield passed over overwrites data, so after false it may hold another subfield's bytes
  // and the caller must reset it.
  while (take_subfield(subfields, found_id, data)) {
    if (found_id == id) return true;
  }
  return false;
}

std::string replace_subfield(std::string_view subfields, std::uint16_t id, std::string_view data) {
  std::string result;
  result.reserve(subfields.size() + data.size() + jam_subfield_head_size);
  std::string_view rest = subfields;
  std::uint16_t found_id;
  std::string_view old;
  while (!rest.empty()) {
    std::string_view whole = rest;
    if (!take_subfield(rest, found_id, old)) break;
    // What take_subfield removed from the front is this subfield, head included: 50 bytes before
    // and 30 after make it the first 20.
    std::string_view this_one = whole.substr(0, whole.size() - rest.size());
    if (found_id == id) {
      // The HiID and any unknown bits of the head stay as they were.
      result.append(this_one.substr(0, 4));
      unsigned char length[4];
      write_le32(length, static_cast<std::uint32_t>(data.size()));
      result.append(reinterpret_cast<const char*>(length), sizeof length);
      result.append(data);
      // The remainder goes over unparsed, so a later subfield with the same id keeps its old data.
      result.append(rest);
      return result;
    }
    result.append(this_one);
  }
  result.append(subfield_bytes(id, data));
  return result;
}

std::string subfield_bytes(std::uint16_t id, std::string_view data) {
  unsigned char head[jam_subfield_head_size] = {};
  write_le16(head, id);
  write_le32(head + 4, static_cast<std::uint32_t>(data.size()));
  std::string bytes(reinterpret_cast<const char*>(head), sizeof head);
  bytes.append(data);
  return bytes;
}

bool index_record(std::string_view jdx, std::size_t n, jam_index_record& record) {
  // Dividing drops a partial record at the end and keeps the multiplication below from
  // overflowing: 20 bytes hold records 0 and 1, and n = 2 is refused.
  if (n >= jdx.size() / jam_index_record_size) return false;
  const unsigned char* raw = bytes_of(jdx) + n * jam_index_record_size;
  record.to_crc = read_le32(raw);
  record.hdr_offset = read_le32(raw + 4);
  return true;
}

void encode_index_record(const jam_index_record& record, unsigned char* raw) {
  write_le32(raw, record.to_crc);
  write_le32(raw + 4, record.hdr_offset);
}

std::uint32_t jam_name_crc(std::string_view name) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
    crc ^= byte;
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied only when the bit shifted out was 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

bool parse_net_node(std::string_view address, std::uint16_t& net, std::uint16_t& node) {
  std::uint16_t first;
  if (!take_number(address, first)) return false;
  // The first number counts as the net until a colon shows it was the zone; the next one then
  // replaces it. In "2:10/20.3@x" first goes from 2 to 10, second becomes 20, and the point 3 is
  // checked for range and dropped.
  if (!address.empty() && address.front() == ':') {
    address.remove_prefix(1);
    if (!take_number(address, first)) return false;
  }
  if (address.empty() || address.front() != '/') return false;
  address.remove_prefix(1);
  std::uint16_t second;
  if (!take_number(address, second)) return false;
  if (!address.empty() && address.front() == '.') {
    address.remove_prefix(1);
    std::uint16_t point;
    if (!take_number(address, point)) return false;
  }
  // Other trailing text, as in "10/20x", refuses the address. net and node are set only after this
  // last test, so a refusal leaves them untouched.
  if (!address.empty() && address.front() != '@') return false;
  net = first;
  node = second;
  return true;
}
