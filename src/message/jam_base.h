#pragma once
// The JAM message base format: the base header, message headers and their
// subfields, index records, and JAM's CRC-32. Integers are little-endian on
// disk; every decode checks that its bytes lie inside what it was given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t jam_base_header_size = 1024;
constexpr std::size_t jam_fixed_header_size = 76;
constexpr std::size_t jam_subfield_head_size = 8;
constexpr std::size_t jam_index_record_size = 8;

// Offsets of the fields that are written in place.
constexpr std::size_t jam_mod_counter_at = 8;  // in the base header
constexpr std::size_t jam_attribute_at = 52;   // in a message header
constexpr std::size_t jam_txt_offset_at = 60;  // TxtOffset, then TxtLen

constexpr std::uint32_t jam_local = 0x00000001;
constexpr std::uint32_t jam_sent = 0x00000010;
constexpr std::uint32_t jam_deleted = 0x80000000;

constexpr std::uint16_t jam_oaddress = 0;
constexpr std::uint16_t jam_receivername = 3;

// An index record with both fields 0xFFFFFFFF holds no message.
constexpr std::uint32_t jam_no_message = 0xFFFFFFFF;

struct jam_base_header {
  std::uint32_t date_created = 0;
  std::uint32_t mod_counter = 0;
  std::uint32_t active_msgs = 0;
  std::uint32_t password_crc = 0;
  std::uint32_t base_msg_num = 0;
};

// Reads the base header from the start of `jhr`. False when it is shorter
// than 1,024 bytes or does not begin with the signature "JAM\0".
bool decode_base_header(std::string_view jhr, jam_base_header& base);

struct jam_message_header {
  std::uint16_t revision = 1;
  std::uint16_t reserved = 0;
  std::uint32_t subfield_len = 0;
  std::uint32_t times_read = 0;
  std::uint32_t msgid_crc = 0;
  std::uint32_t reply_crc = 0;
  std::uint32_t reply_to = 0;
  std::uint32_t reply_1st = 0;
  std::uint32_t reply_next = 0;
  std::uint32_t date_written = 0;
  std::uint32_t date_received = 0;
  std::uint32_t date_processed = 0;
  std::uint32_t message_number = 0;
  std::uint32_t attribute = 0;
  std::uint32_t attribute2 = 0;
  std::uint32_t txt_offset = 0;
  std::uint32_t txt_len = 0;
  std::uint32_t password_crc = 0;
  std::uint32_t cost = 0;
};

// Where a header sits in its .JHR: the fixed part at `offset`, its subfields
// right after it.
struct jam_header_place {
  std::uint32_t offset = 0;
  jam_message_header header;
  std::string_view subfields;  // SubfieldLen bytes inside the .JHR
};

enum class jam_header_fault {
  none,
  outside_file,       // the fixed part is not inside the file past the base header
  wrong_signature,    // it does not begin with "JAM\0"
  subfields_outside,  // SubfieldLen runs past the end of the file
  subfield_too_long,  // a subfield is longer than the header's subfield bytes
};

// Decodes the header at `offset` of the whole .JHR `jhr` and checks its
// subfields; `place` is filled only when the answer is `none`.
jam_header_fault decode_header_at(std::string_view jhr, std::uint32_t offset,
                                  jam_header_place& place);

// The same for the header whose bytes `at_header` holds from its start to
// the end of the file, or at least to the end of its subfields; `offset` is
// where it lies in the file.
jam_header_fault decode_header(std::string_view at_header, std::uint32_t offset,
                               jam_header_place& place);

// The attribute of that header after the checks of its fixed part alone
// (outside_file, wrong_signature), so that a message the scan passes over
// costs no look at its subfields.
jam_header_fault attribute_of(std::string_view at_header, std::uint32_t& attribute);

// A short description of a fault for a warning ("header outside the file").
const char* jam_fault_text(jam_header_fault fault);

// The 76 bytes of a header's fixed part.
void encode_message_header(const jam_message_header& header, unsigned char* raw);

// True when every subfield of `subfields` lies wholly inside it.
bool subfields_valid(std::string_view subfields);

// The data of the first subfield with LoID `id` (HiID ignored); false when
// there is none. `subfields` must be valid.
bool find_subfield(std::string_view subfields, std::uint16_t id, std::string_view& data);

// `subfields` with the data of the first subfield `id` replaced by `data`
// (the one find_subfield finds), or with `data` added as a subfield at the end
// when there is none; every other byte is kept in order. `subfields` must be valid.
std::string replace_subfield(std::string_view subfields, std::uint16_t id, std::string_view data);

// The 8 bytes of a subfield with `data`.
std::string subfield_bytes(std::uint16_t id, std::string_view data);

struct jam_index_record {
  std::uint32_t to_crc = jam_no_message;
  std::uint32_t hdr_offset = jam_no_message;
};

// Record `n` of the whole .JDX `jdx`; false when the file holds no such record.
bool index_record(std::string_view jdx, std::size_t n, jam_index_record& record);
void encode_index_record(const jam_index_record& record, unsigned char* raw);

// JAM's CRC-32 of `name` with ASCII letters in lower case: polynomial
// 0xEDB88320 reflected, started at 0xFFFFFFFF, no final inversion.
std::uint32_t jam_name_crc(std::string_view name);

// The net and node of an address text "zone:net/node[.point][@domain]" (the
// zone may be left out). False when it is not such an address or a number
// passes 65535.
bool parse_net_node(std::string_view address, std::uint16_t& net, std::uint16_t& node);
