// The JAM reader, the lines of a text in memory (also as the tail rules read them in place), and
// the JAM scan on one base. Input parts: option words, own addresses, the sysop's name, then the
// bytes of BASE.JHR, BASE.JDT and BASE.JDX. The reader must stay inside what it was given (every
// header the index leads to, its subfields, a replaced RECEIVERNAME); the scan must never end the
// run, leave the files as they were when it rewrote nothing, never change a byte of the old texts,
// keep the index's size, and leave every message that could be read readable.

#include <string>
#include <string_view>

#include "config/address_table.h"
#include "config/settings.h"
#include "fuzz_support.h"
#include "message/base_scan.h"
#include "message/jam_area.h"
#include "message/jam_base.h"
#include "message/run_tally.h"
#include "message/tail_rules.h"
#include "message_model.h"
#include "platform/text_copy.h"

namespace {

// Reads every message the index leads to; returns how many could be read.
std::size_t check_reader(std::string_view jhr, std::string_view jdx) {
  jam_base_header base;
  decode_base_header(jhr, base);
  std::size_t readable = 0;
  jam_index_record record;
  for (std::size_t n = 0; index_record(jdx, n, record); ++n) {
    jam_header_place place;
    if (decode_header_at(jhr, record.hdr_offset, place) != jam_header_fault::none) continue;
    ++readable;
    const char* start = jhr.data();
    fuzz_check(place.subfields.data() >= start &&
                   place.subfields.data() + place.subfields.size() <= start + jhr.size(),
               "subfields outside the header file");
    fuzz_check(subfields_valid(place.subfields), "a decoded header has bad subfields");
    std::string_view data;
    if (find_subfield(place.subfields, jam_oaddress, data)) {
      std::uint16_t net, node;
      parse_net_node(data, net, node);
    }
    std::string replaced = replace_subfield(place.subfields, jam_receivername, "Joe Sysop");
    fuzz_check(subfields_valid(replaced), "a replaced subfield left bad subfields");
    fuzz_check(find_subfield(replaced, jam_receivername, data) && data == "Joe Sysop",
               "the replaced RECEIVERNAME is not found");
  }
  return readable;
}

// A JAM text read from memory gives the lines and offsets a stored message
// with the same text gives.
void check_text_lines(std::string_view text, int max) {
  std::string file(190, '\0');
  file.append(text);
  model_reader model{file};
  text_lines lines{text};
  line_source source = text_line_source(lines);
  char buffer[128];
  model_line want;
  for (;;) {
    bool got = source.next(source, buffer, max);
    bool expected = model.next(max, want);
    fuzz_check(got == expected, "text lines: end of text differs from the model");
    if (!got) break;
    fuzz_check(want.text == buffer, "text lines: line text differs from the model");
    fuzz_check(source.line_offset == want.offset - 190, "text lines: line offset differs");
  }
}

// The same lines handed over one copy at a time, without the length: the
// tail rules then take the path a stored message's reader takes.
bool copied_next(line_source& source, char* buffer, int max) {
  line_source& inner = *static_cast<line_source*>(source.state);
  bool got = inner.next(inner, buffer, max);
  source.line_offset = inner.line_offset;
  return got;
}

constexpr std::string_view fuzz_origin = " * Origin: Here (1:2/3)\r\n";

// The text of own address `match_index` (-1: none), as the scan gives it.
std::string_view own_address_text(const run_context& ctx, int match_index) {
  return match_index >= 0 ? text_of(ctx.addresses.table[match_index].text) : std::string_view();
}

// A second run over the text a first run left changes nothing: it leaves
// the message alone, finds it done, or composes the same bytes again.
void check_second_run(const run_context& ctx, std::string_view text, const tail_decision& first,
                      const std::string& first_tail, int match_index) {
  const settings_record& s = ctx.settings;
  if (tail_already_done(s, first, fuzz_origin) ||
      leaves_origin_for_later(s, first_tail, fuzz_origin))
    return;  // the first run writes nothing
  std::string once(text.substr(0, static_cast<std::size_t>(first.write_offset)));
  once += first_tail;
  text_lines again{once};
  line_source lines = text_line_source(again);
  tail_decision second = find_tail(s, lines, match_index, own_address_text(ctx, match_index));
  if (second.verdict != tail_verdict::rewrite || tail_already_done(s, second, fuzz_origin)) return;
  std::string second_tail;
  compose_tail(s, second, lines, fuzz_origin, {"\r", false}, second_tail);
  if (leaves_origin_for_later(s, second_tail, fuzz_origin)) return;
  std::string twice = once.substr(0, static_cast<std::size_t>(second.write_offset)) + second_tail;
  fuzz_check(twice == once, "tail rules: a second run changes what the first one wrote");
}

// The tail rules decide and compose alike whether they look at the lines of
// a text in memory in place or get each line copied.
void check_tail_in_place(const run_context& ctx, std::string_view text, int match_index) {
  const settings_record& s = ctx.settings;
  text_lines in_memory{text}, copied_text{text};
  line_source in_place = text_line_source(in_memory);
  line_source inner = text_line_source(copied_text);
  line_source copied;
  copied.next = copied_next;
  copied.state = &inner;
  tail_decision a = find_tail(s, in_place, match_index, own_address_text(ctx, match_index));
  tail_decision b = find_tail(s, copied, match_index, own_address_text(ctx, match_index));
  fuzz_check(a.verdict == b.verdict && a.match_index == b.match_index && a.tear == b.tear &&
                 a.write_offset == b.write_offset && text_of(a.tear_line) == text_of(b.tear_line) &&
                 text_of(a.old_origin) == text_of(b.old_origin),
             "tail rules: the lines looked at in place decide otherwise than copied ones");
  if (a.verdict != tail_verdict::rewrite) return;
  std::string tail_a, tail_b;
  compose_tail(s, a, in_place, fuzz_origin, {"\r", false}, tail_a);
  compose_tail(s, b, copied, fuzz_origin, {"\r", false}, tail_b);
  fuzz_check(tail_a == tail_b, "tail rules: the tail after lines looked at in place differs");
  check_second_run(ctx, text, a, tail_a, match_index);
}

std::size_t readable_messages(const std::string& jhr, const std::string& jdx) {
  std::size_t n = 0;
  jam_index_record record;
  for (std::size_t i = 0; index_record(jdx, i, record); ++i) {
    jam_header_place place;
    if (decode_header_at(jhr, record.hdr_offset, place) == jam_header_fault::none) ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_state();
  auto parts = split_parts(data, size, 6);
  run_context ctx;
  apply_options(ctx.settings, parts[0]);
  add_addresses(ctx.addresses, parts[1]);
  copy_text(ctx.settings.sysop_name, parts[2].substr(0, parts[2].find('\0')));
  if (ctx.settings.sysop_name[0]) ctx.settings.fix_sysop = 1;
  std::string_view jhr = parts[3], jdt = parts[4], jdx = parts[5];

  std::size_t readable = check_reader(jhr, jdx);
  check_text_lines(jdt, 1 + static_cast<int>(jdt.size() % 119));
  check_text_lines(jdt, tail_line_max);
  check_tail_in_place(ctx, jdt, ctx.addresses.count > 0 ? 0 : -1);
  put_file("BASE.JHR", jhr);
  put_file("BASE.JDT", jdt);
  put_file("BASE.JDX", jdx);
  fuzz_check(names_jam_base("BASE"), "BASE.JHR does not name a JAM base");
  int end = run_guarded([&ctx] {
    start_area(ctx, "BASE", jam_base_dir("BASE"));
    scan_base(ctx, jam_base_kind);
  });
  fuzz_check(end == ran_to_end, "the scan of the base ended the run");

  std::string jhr_after = get_file("BASE.JHR");
  std::string jdt_after = get_file("BASE.JDT");
  std::string jdx_after = get_file("BASE.JDX");
  if (ctx.tally.messages_rewritten == 0) {
    fuzz_check(jhr_after == jhr && jdt_after == jdt && jdx_after == jdx,
               "a scan that rewrote nothing changed the base");
  }
  fuzz_check(jdt_after.compare(0, jdt.size(), jdt) == 0, "old texts were overwritten");
  fuzz_check(jdx_after.size() == jdx.size(), "the index changed its size");
  fuzz_check(readable_messages(jhr_after, jdx_after) >= readable,
             "a message that could be read no longer can");
  return 0;
}
