#pragma once
// JAM bases built in code: the four files of a base from a list of
// messages, written to and read from a fixture tree, and the bytes a base
// has after a message got a new text (and recipient).

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "message/jam_base.h"

struct jam_message_plan {
  std::uint32_t attribute = jam_local;
  std::string oaddress = "2:270/17";  // empty: no OADDRESS subfield
  std::string sender = "Some One";
  std::string receiver = "All";
  std::string subject = "Test";
  std::vector<std::pair<std::uint16_t, std::string>> more_subfields;  // after the others
  std::string text;
};

struct jam_base_plan {
  std::uint32_t base_msg_num = 1;
  std::uint32_t mod_counter = 0;
  std::uint32_t date_created = 0x5F000000;
  std::size_t text_lead = 0;    // bytes of garbage in .JDT before the first text
  std::size_t header_lead = 0;  // bytes of garbage in .JHR after the base header
  std::vector<jam_message_plan> messages;
};

struct jam_files {
  std::string jhr, jdt, jdx, jlr;
  std::vector<std::uint32_t> header_offsets;  // one per message, in order
};

// The files of `plan`: headers one after the other, texts one after the
// other, one index record per message; ActiveMsgs counts the messages
// without DELETED; message n has number base_msg_num + n.
jam_files build_jam(const jam_base_plan& plan);

// Writes the four files as `base` + ".jhr" and so on (".JHR" with `upper`).
void write_jam(const std::string& base, const jam_files& files, bool upper = false);
// Reads them back (any of the two spellings); missing files are empty.
jam_files read_jam(const std::string& base);

// `files` after message `n` got `text` the way the program writes it: the
// text appended to .JDT, TxtOffset and TxtLen changed in place.
jam_files with_new_text(const jam_files& files, std::size_t n, const std::string& text);

// `files` after message `n` got `text` and the recipient `receiver`: text
// appended, a new header (with the new subfields) appended to .JHR, the
// index record pointing at it with the new CRC, the old header DELETED.
jam_files with_new_recipient(const jam_files& files, std::size_t n, const std::string& text,
                             const std::string& receiver);

// `files` with ModCounter raised by `by`.
jam_files with_mod_counter(const jam_files& files, std::uint32_t by);

// What a reader finds for message `n` through the index: its text and
// recipient. Empty texts when the index or header does not lead to one.
struct jam_read_back {
  bool found = false;
  std::uint32_t attribute = 0;
  std::string receiver;
  std::string text;
};
jam_read_back read_message(const jam_files& files, std::size_t n);

// What is wrong with `files` as a reader and a packer see them: an index
// record that leads to no whole header, a header (walked one after the
// other from the base header on, as build_jam lays them out) that does not
// decode, one not marked DELETED that no index record leads to, or a text
// outside .JDT. Empty when nothing is.
std::string jam_base_fault(const jam_files& files);
