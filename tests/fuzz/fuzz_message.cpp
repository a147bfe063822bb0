// The message reader and the rewriter on one message file. Input parts:
// option words, own addresses, origin text, sysop name, the message file, and
// "max lines" for the reader check. The text read whole and split into lines
// must give exactly the lines and offsets of the model; the rewrite must leave exactly the bytes
// that the model computes (which include every untouched case).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/address_table.h"
#include "config/settings.h"
#include "fuzz_support.h"
#include "message/msg_area.h"
#include "message/msg_message.h"
#include "message/origin_line.h"
#include "message/tail_rules.h"
#include "message_model.h"
#include "platform/text_copy.h"

namespace {

const char* const message_path = "5.MSG";

void check_reader(std::string_view file, int max, int lines_first) {
  msg_file m;
  if (!open_msg_file(m, message_path, false))
    fuzz_check(false, "open_msg_file failed on a plain file");
  read_msg_text(m, message_path);
  fuzz_check(!m.cut, "a plain file's text was cut");
  text_lines text{text_of(m), message_header_size, m.cut};
  line_source source = text_line_source(text);
  auto next_line = [&source](char* buffer, int max) { return source.next(source, buffer, max); };
  model_reader model{file};
  model_line want;
  char* buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(max) + 1));
  for (int n = 0; n < lines_first; ++n) {
    bool got = next_line(buffer, max);
    bool expected = model.next(max, want);
    fuzz_check(got == expected, "next_line: end of text differs from the model");
    if (!got) break;
    fuzz_check(want.text == buffer, "next_line: line text differs from the model");
    fuzz_check(source.line_offset == want.offset, "next_line: line offset differs");
  }
  // The rest in the kept lines' pieces of 99 characters.
  char piece[100];
  for (;;) {
    bool got = next_line(piece, 99);
    bool expected = model.next(99, want);
    fuzz_check(got == expected, "next_line: end of kept lines differs from the model");
    if (!got) break;
    fuzz_check(want.text == piece, "next_line: kept line differs from the model");
  }
  std::free(buffer);
  fuzz_check(!source.read_failed, "a text read to its end ended as a failed read");
  close_msg_file(m);
  fuzz_check(get_file(message_path) == file, "reading a message changed it");
}

void set_origin_line(run_context& ctx, std::string_view text) {
  // As the area's origin line is built: no line end inside.
  std::string address =
      ctx.addresses.count > 0 ? ctx.addresses.table[0].text : ctx.settings.origin_address;
  address = address.substr(0, address.find_first_of("\r\n"));
  std::string line = " * Origin: ";
  std::string_view own = text.substr(0, text.find_first_of(std::string_view("\0\r\n", 3)));
  std::size_t room = sizeof ctx.origin.line - 1 - line.size() - address.size() - 5;
  line.append(own.substr(0, room));
  line += " (" + address + ")\r\n";
  copy_text(ctx.origin.line, line);
  ctx.origin.length = static_cast<std::int16_t>(line.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reset_state();
  auto parts = split_parts(data, size, 6);
  run_context prepared;
  apply_options(prepared.settings, parts[0]);
  add_addresses(prepared.addresses, parts[1]);
  set_origin_line(prepared, parts[2]);
  copy_text(prepared.settings.sysop_name, parts[3].substr(0, parts[3].find('\0')));
  std::string_view file = parts[4];

  int max = 119, lines_first = 1000000;
  std::sscanf(std::string(parts[5]).c_str(), "%d %d", &max, &lines_first);
  if (max < 1 || max > 300) max = 119;

  put_file(message_path, file);
  check_reader(file, max, lines_first);

  model_inputs in{};
  in.zonegate = prepared.settings.zonegate;
  in.zonegate_keep_old = prepared.settings.zonegate_keep_old;
  in.skip_address_check = prepared.settings.skip_address_check;
  in.tear_guard = prepared.settings.tear_guard;
  in.drop_tear = prepared.settings.drop_tear;
  in.sign_tear = prepared.settings.sign_tear;
  in.rename_tear = prepared.settings.rename_tear;
  in.origin_enabled = prepared.settings.origin_enabled;
  in.fix_sysop = prepared.settings.fix_sysop;
  in.tear_text = prepared.settings.tear_text;
  in.origin_line.assign(area_origin_line(prepared.origin));
  in.sysop_name = prepared.settings.sysop_name;
  for (int i = 0; i < prepared.addresses.count; ++i) {
    const node_address& a = prepared.addresses.table[i];
    in.addresses.push_back({a.net, a.node, a.text});
  }
  std::string expected = model_rewrite(file, in);

  // Each run starts from the same context, as a run of the program does.
  run_context ctx = prepared;
  int end = run_guarded([&ctx] { rewrite_msg_file(ctx, message_path); });
  fuzz_check(end == ran_to_end, "rewrite_msg_file ended the run");
  std::string result = get_file(message_path);
  if (result != expected) {
    fuzz_report("\n--- before:\n%s\n--- expected:\n%s\n--- left by rewrite_msg_file:\n%s\n",
                visible(file).c_str(), visible(expected).c_str(), visible(result).c_str());
    fuzz_check(false, "rewrite_msg_file left other bytes than the model");
  }
  // A second run changes nothing.
  ctx = prepared;
  run_guarded([&ctx] { rewrite_msg_file(ctx, message_path); });
  if (get_file(message_path) != result) {
    fuzz_report("\n--- after one run:\n%s\n--- after two:\n%s\n", visible(result).c_str(),
                visible(get_file(message_path)).c_str());
    fuzz_check(false, "a second rewrite_msg_file changed what the first one left");
  }
  return 0;
}
