// The Squish reader, the rewrite's writes and the finish of a half-done
// rewrite. Input parts: the bytes of BASE.SQD, of BASE.SQI, a new text, and
// a byte choosing the message. The readers must stay inside what they were
// given; on a base the integrity check passes, the writes of a rewrite,
// applied one by one, must leave every other message as it was in every cut
// state, and all of them a base that passes the check with the chosen
// message holding the new text. Every cut state the check flags must be
// taken for a half-done rewrite of that message, and no sound one. On any
// base taken for a half-done rewrite, the finishing writes must do the same,
// a kill after any of them leave a base the next finish completes, and all
// of them a sound base.

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "message/squish_base.h"
#include "message/squish_repair.h"

namespace {

// Every message the index leads to, read as a scan reads it; the number
// read.
std::size_t read_by_index(std::string_view sqd, std::string_view sqi) {
  squish_base_header header;
  if (!decode_squish_header(sqd, header) || check_squish_header(header) != squish_fault::none)
    return 0;
  std::size_t read = 0;
  squish_index_record record;
  for (std::size_t n = 0; n < header.num_msg && squish_index_at(sqi, n, record); ++n) {
    squish_message m;
    if (squish_message_at(sqd, header, record.offset, m) != squish_fault::none) continue;
    const char* start = sqd.data();
    fuzz_check(m.body.text.data() >= start &&
                   m.body.text.data() + m.body.text.size() <= start + sqd.size(),
               "a text outside the .SQD");
    squish_xmsg fields;
    fuzz_check(decode_squish_xmsg(m.body.xmsg, fields), "a read body without its XMSG");
    fuzz_check(fields.to.size() <= squish_name_size, "a recipient longer than its field");
    squish_to_hash(m.body.xmsg);
    ++read;
  }
  return read;
}

// Message `n`'s body text by its index record, or nothing.
bool text_of(std::string_view sqd, std::string_view sqi, std::size_t n, std::string& text) {
  squish_base_header header;
  squish_index_record record;
  squish_message m;
  if (!decode_squish_header(sqd, header) || !squish_index_at(sqi, n, record) ||
      squish_message_at(sqd, header, record.offset, m) != squish_fault::none)
    return false;
  text.assign(m.body.text);
  return true;
}

void apply(std::string& file, const squish_write& w) {
  if (file.size() < w.offset + w.bytes.size()) file.resize(w.offset + w.bytes.size(), '\0');
  file.replace(w.offset, w.bytes.size(), w.bytes);
}

squish_fault check(std::string_view sqd, std::string_view sqi) {
  std::uint32_t where = 0;
  return check_squish_base(sqd, sqi, where);
}

void check_finish(std::string_view sqd, std::string_view sqi) {
  squish_half_done found;
  std::vector<squish_write> writes;
  if (!squish_finish_writes(sqd, sqi, found, writes)) {
    fuzz_check(writes.empty(), "a refused finish left writes");
    return;
  }
  fuzz_check(check(sqd, sqi) != squish_fault::none, "a sound base taken for a half-done one");
  squish_base_header header;
  decode_squish_header(sqd, header);
  squish_message copy;
  fuzz_check(squish_message_at(sqd, header, found.new_at, copy) == squish_fault::none,
             "a half-done rewrite whose copy is no message");
  const std::string new_text(copy.body.text);
  std::vector<std::string> before(header.num_msg);
  for (std::size_t i = 0; i < header.num_msg; ++i)
    fuzz_check(text_of(sqd, sqi, i, before[i]), "a half-done base with a message unreadable");
  std::string new_sqd(sqd), new_sqi(sqi);
  for (const squish_write& w : writes) {
    const std::string& file = w.index ? new_sqi : new_sqd;
    fuzz_check(w.offset <= file.size() && w.bytes.size() == w.old_bytes.size() &&
                   file.compare(w.offset, w.old_bytes.size(), w.old_bytes) == 0,
               "a finishing write that does not replace what it says");
    apply(w.index ? new_sqi : new_sqd, w);
    for (std::size_t i = 0; i < header.num_msg; ++i) {
      std::string now;
      fuzz_check(text_of(new_sqd, new_sqi, i, now), "a finish left a message unreadable");
      if (i != found.n) fuzz_check(now == before[i], "a finish changed another message");
      if (i == found.n)
        fuzz_check(now == before[i] || now == new_text, "a finish mixed old and new");
    }
    // A kill here: the next run must finish the job, or find nothing to do.
    squish_half_done again;
    std::vector<squish_write> rest;
    if (check(new_sqd, new_sqi) == squish_fault::none) {
      fuzz_check(!squish_finish_writes(new_sqd, new_sqi, again, rest),
                 "a finished base taken for a half-done one");
      continue;
    }
    fuzz_check(squish_finish_writes(new_sqd, new_sqi, again, rest) && again.n == found.n &&
                   again.old_at == found.old_at && again.new_at == found.new_at,
               "a finish cut short that the next run does not finish");
    std::string rest_sqd(new_sqd), rest_sqi(new_sqi);
    for (const squish_write& r : rest) apply(r.index ? rest_sqi : rest_sqd, r);
    fuzz_check(check(rest_sqd, rest_sqi) == squish_fault::none,
               "a finish cut short and finished again fails the integrity check");
  }
  fuzz_check(check(new_sqd, new_sqi) == squish_fault::none,
             "a finished base fails the integrity check");
  squish_index_record record;
  std::string now;
  fuzz_check(squish_index_at(new_sqi, found.n, record) && record.offset == found.new_at &&
                 text_of(new_sqd, new_sqi, found.n, now) && now == new_text,
             "a finished message not in its new frame");
}

void check_rewrite(std::string_view sqd, std::string_view sqi, std::string_view text,
                   std::size_t n) {
  std::uint32_t where = 0;
  if (check_squish_base(sqd, sqi, where) != squish_fault::none) return;
  squish_base_header header;
  decode_squish_header(sqd, header);
  if (header.num_msg == 0) return;
  n %= header.num_msg;
  // The text as a rewrite stores it: the tail rules never put a NUL inside.
  std::string stored(text.substr(0, text.find('\0')));
  std::vector<squish_write> writes;
  if (!squish_rewrite_writes(sqd, sqi, n, stored, writes)) {
    fuzz_check(writes.empty(), "a refused rewrite left writes");
    return;
  }
  std::vector<std::string> before(header.num_msg);
  for (std::size_t i = 0; i < header.num_msg; ++i)
    fuzz_check(text_of(sqd, sqi, i, before[i]), "a sound base with a message it cannot read");
  std::string new_sqd(sqd), new_sqi(sqi);
  for (const squish_write& w : writes) {
    apply(w.index ? new_sqi : new_sqd, w);
    // Every cut state: the other messages read as before, this one old or new.
    for (std::size_t i = 0; i < header.num_msg; ++i) {
      std::string now;
      fuzz_check(text_of(new_sqd, new_sqi, i, now), "a cut state with a message unreadable");
      if (i != n) fuzz_check(now == before[i], "a cut state changed another message");
      if (i == n) fuzz_check(now == before[i] || now == stored, "a cut state mixed old and new");
    }
    // The next run finishes what the check flags, and nothing else.
    squish_half_done found;
    std::vector<squish_write> finishing;
    bool flagged = check(new_sqd, new_sqi) != squish_fault::none;
    bool finished = squish_finish_writes(new_sqd, new_sqi, found, finishing);
    fuzz_check(finished == flagged, "a cut state flagged but not finished, or sound but finished");
    if (!finished) continue;
    fuzz_check(found.n == n && found.new_at == header.end_frame,
               "a cut state finished as another message's rewrite");
    check_finish(new_sqd, new_sqi);
  }
  fuzz_check(check_squish_base(new_sqd, new_sqi, where) == squish_fault::none,
             "the rewritten base fails the integrity check");
  std::string now;
  fuzz_check(text_of(new_sqd, new_sqi, n, now) && now == stored,
             "the rewritten message does not hold its new text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> parts = split_parts(data, size, 4);
  const std::string_view sqd = parts[0], sqi = parts[1], text = parts[2];
  const std::size_t n = parts[3].empty() ? 0 : static_cast<unsigned char>(parts[3][0]);
  std::uint32_t where = 0;
  check_squish_base(sqd, sqi, where);
  read_by_index(sqd, sqi);
  check_finish(sqd, sqi);
  check_rewrite(sqd, sqi, text, n);
  return 0;
}
