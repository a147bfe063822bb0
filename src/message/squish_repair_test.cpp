/*
 * Cuts rewrites of a Squish base short after each of their writes, finishes them with
 * squish_finish_writes and compares the outcome with the uncut rewrite. Bases are built in memory;
 * with_writes applies the first writes of a list and with_some a chosen few, so that one list
 * gives both plain cuts and links moved on one side alone. expect_finishes does the bulk of the
 * checking: it cuts the finishing writes in turn and hands each state to expect_readable. The
 * remaining tests are about refusal: sound bases, damage that resembles a cut, and bytes that
 * cannot be read.
 */
#include "message/squish_repair.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "message/squish_base.h"
#include "support/squish_fixture.h"

namespace {

// Takes the overload over whole strings; the one over a squish_source is called directly where
// reads have to fail.
bool finish(const squish_files& f, squish_half_done& found, std::vector<squish_write>& writes) {
  return squish_finish_writes(f.sqd, f.sqi, found, writes);
}

// All three are needed: between the link writes and the index write, one message can be found in
// its old frame one way and in its new frame another.
const squish_way ways[] = {squish_way::by_index, squish_way::forward, squish_way::backward};

// `writes[i]` for each i of `which`, applied to `files`.
squish_files with_some(const squish_files& files, const std::vector<squish_write>& writes,
                       const std::vector<std::size_t>& which) {
  // The order of `which` is the order of writing. Unlike a plain cut this can leave out a write in
  // the middle: {0, 1, 3} skips write 2.
  std::vector<squish_write> some;
  for (std::size_t i : which) some.push_back(writes[i]);
  return with_writes(files, some, some.size());
}

// Every message of `state` read every way: the others as before the rewrite,
// message `n` whole in its old frame with the old text or in its new one
// with the new text.
void expect_readable(const squish_files& before, const squish_files& rewritten,
                     const squish_files& state, std::size_t n, const std::string& at) {
  squish_base_header h;
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_TRUE(decode_squish_header(before.sqd, h));
  // Both are read by index, as `before` and `rewritten` are the two ends of the rewrite, where the
  // index names the right frame.
  const squish_read_back old = read_squish_message(before, n, squish_way::by_index);
  const squish_read_back now = read_squish_message(rewritten, n, squish_way::by_index);
  for (std::size_t i = 0; i < h.num_msg; ++i) {
    const squish_read_back was = read_squish_message(before, i, squish_way::by_index);
    for (squish_way way : ways) {
      squish_read_back back = read_squish_message(state, i, way);
      ASSERT_TRUE(back.found) << at << ", message " << i;
      // Holds for message `n` too: a rewrite replaces the text and must carry XMSG and control
      // info over unchanged.
      EXPECT_EQ(back.xmsg, was.xmsg) << at << ", message " << i;
      EXPECT_EQ(back.control_bytes, was.control_bytes) << at << ", message " << i;
      // The frame a read ends in decides which text is due, so old text in the new frame, or new
      // text in the old one, fails. For the other messages only the old frame will do.
      if (i != n || back.frame == old.frame) {
        EXPECT_EQ(back.frame, was.frame) << at << ", message " << i;
        EXPECT_EQ(back.text, was.text) << at << ", message " << i;
      } else {
        EXPECT_EQ(back.frame, now.frame) << at;
        EXPECT_EQ(back.text, now.text) << at;
      }
    }
  }
}

// From the flagged `state` of a rewrite of message `n` of `before` that
// would have ended in `rewritten`: the finishing writes are recognised, each
// replaces what it says, and a kill after any of them leaves a base read
// whole that another finish (or none, when it is sound) makes `rewritten`.
void expect_finishes(const squish_files& before, const squish_files& state,
                     const squish_files& rewritten, std::size_t n, const std::string& label) {
  // An index record begins with its frame's offset. Expected values come from the two complete
  // bases, not from the function under test.
  const std::uint32_t old_at = get32(before.sqi, n * squish_index_record_size);
  const std::uint32_t new_at = get32(rewritten.sqi, n * squish_index_record_size);
  squish_half_done found;
  std::vector<squish_write> writes;
  ASSERT_TRUE(finish(state, found, writes))
      << label << ": " << squish_fault_text(check_squish_files(state));
  EXPECT_EQ(found.n, n) << label;
  EXPECT_EQ(found.old_at, old_at) << label;
  EXPECT_EQ(found.new_at, new_at) << label;
  // Cut 0 is the flagged state itself and the last cut the finished base, hence `<=`.
  for (std::size_t cut = 0; cut <= writes.size(); ++cut) {
    squish_files mid = with_writes(state, writes, cut);
    std::string at = label + ", after " + std::to_string(cut) + " finishing writes";
    // After the last cut no write is left to look at. For the others, old_bytes is compared with
    // `mid`, which already holds the earlier finishing writes, so it must be right at the moment
    // of its own write and not just in the first state.
    if (cut < writes.size()) {
      const squish_write& w = writes[cut];
      const std::string& file = w.index ? mid.sqi : mid.sqd;
      EXPECT_EQ(file.substr(w.offset, w.old_bytes.size()), w.old_bytes) << at;
      // Equal lengths mean that a finishing write only replaces bytes in place.
      EXPECT_EQ(w.bytes.size(), w.old_bytes.size()) << at;
    }
    expect_readable(before, rewritten, mid, n, at);
    // Stands as the result when `mid` is already sound and there is nothing more to apply.
    squish_files finished = mid;
    squish_half_done again;
    std::vector<squish_write> rest;
    if (check_squish_files(mid) == squish_fault::none) {
      EXPECT_FALSE(finish(mid, again, rest)) << at;
      EXPECT_TRUE(rest.empty()) << at;
    } else {
      ASSERT_TRUE(finish(mid, again, rest))
          << at << ": " << squish_fault_text(check_squish_files(mid));
      EXPECT_EQ(again.n, n) << at;
      // A second finish must settle on the same pair of frames as the first, however many of the
      // first one's writes are in.
      EXPECT_EQ(again.old_at, old_at) << at;
      EXPECT_EQ(again.new_at, new_at) << at;
      finished = with_writes(mid, rest, rest.size());
    }
    EXPECT_EQ(check_squish_files(finished), squish_fault::none) << at;
    // A kill after the index record leaves the old frame unfreed, as in the
    // rewrite; a finish run through leaves what the rewrite would have.
    if (cut == writes.size() || !rest.empty()) {
      // Compared as a bool, so that a mismatch does not print two binary files.
      EXPECT_TRUE(finished.sqd == rewritten.sqd) << at;
      EXPECT_TRUE(finished.sqi == rewritten.sqi) << at;
    }
    // Checked for every cut, also where the old frame stays unfreed and the files differ from
    // `rewritten`: each way must end in the new frame by then.
    for (squish_way way : ways) {
      EXPECT_EQ(read_squish_message(finished, n, way).frame, new_at) << at;
    }
  }
}

// Every state a kill leaves in a rewrite either passes the check or is
// finished into the base the rewrite would have left.
TEST(SquishRepair, FinishesEveryFlaggedCutStateOfARewrite) {
  for (const auto& c : squish_cut_cases) {
    for (const std::string& text : squish_cut_texts) {
      const squish_files before = build_squish(squish_cut_plan(c.count, c.n, c.free_frames));
      std::string label = std::string(c.what) + ", new text of " + std::to_string(text.size());
      std::vector<squish_write> writes;
      ASSERT_TRUE(squish_rewrite_writes(before.sqd, before.sqi, c.n, text, writes)) << label;
      const squish_files rewritten = with_writes(before, writes, writes.size());
      // Counts the states that really went through expect_finishes; without it the test would pass
      // even if the check flagged none of them.
      std::size_t flagged = 0;
      for (std::size_t cut = 0; cut <= writes.size(); ++cut) {
        squish_files state = with_writes(before, writes, cut);
        std::string at = label + ", after " + std::to_string(cut) + " writes";
        if (check_squish_files(state) == squish_fault::none) {
          squish_half_done found;
          // Starts with one entry, so that the list is empty afterwards only if the call cleared
          // it.
          std::vector<squish_write> none = {{}};
          EXPECT_FALSE(finish(state, found, none)) << at;
          EXPECT_TRUE(none.empty()) << at;
          continue;
        }
        ++flagged;
        expect_finishes(before, state, rewritten, c.n, at);
      }
      EXPECT_GT(flagged, 0u) << label;
    }
  }
}

// A writer that moves the links in another order than vornikal leaves the
// other side moved alone; that is finished the same way.
TEST(SquishRepair, FinishesWhicheverSideWasMovedFirst) {
  struct order_case {
    const char* what;
    std::size_t count;
    std::size_t n;
    std::vector<std::size_t> applied;  // of the rewrite's writes
    bool begin_old, last_old;          // begin_frame or last_frame put back to the old frame
  };
  // The rewrite's writes: the frame, the header, then the links (the
  // previous frame's next, the next frame's prev or last_frame).
  const order_case cases[] = {
      {"first, next frame's prev link only", 3, 0, {0, 1, 2}, true, false},
      {"middle, next frame's prev link only", 3, 1, {0, 1, 3}, false, false},
      {"last, last_frame only", 3, 2, {0, 1, 3}, false, false},
      {"alone, begin_frame only", 1, 0, {0, 1}, false, true},
      {"alone, last_frame only", 1, 0, {0, 1}, true, false},
  };
  for (const auto& c : cases) {
    for (bool free_frames : {false, true}) {
      std::string label = std::string(c.what) + (free_frames ? ", free" : "");
      const squish_files before = build_squish(squish_cut_plan(c.count, c.n, free_frames));
      std::vector<squish_write> writes;
      ASSERT_TRUE(squish_rewrite_writes(before.sqd, before.sqi, c.n, "New\r", writes)) << label;
      const squish_files rewritten = with_writes(before, writes, writes.size());
      // In the first case writes 0 to 2 move begin_frame and the next frame's prev link, and
      // begin_old then puts begin_frame back. Message 0 is left new when read backward and old
      // when read forward.
      squish_files state = with_some(before, writes, c.applied);
      if (c.begin_old) put32(state.sqd, 104, before.frames[c.n]);
      if (c.last_old) put32(state.sqd, 108, before.frames[c.n]);
      // The state has to be flagged, or there would be nothing for expect_finishes to finish.
      ASSERT_NE(check_squish_files(state), squish_fault::none) << label;
      expect_finishes(before, state, rewritten, c.n, label);
    }
  }
}

TEST(SquishRepair, NothingToFinishInASoundBase) {
  squish_base_plan odd = squish_cut_plan(2, 1, true);
  odd.blank_records = 2;
  odd.tail = 0x40;
  const squish_files middle = build_squish(squish_cut_plan(3, 1, true));
  std::vector<squish_write> writes;
  ASSERT_TRUE(squish_rewrite_writes(middle.sqd, middle.sqi, 1, "New\r", writes));
  // The last case leaves off only the final write. The index already names the new frame there, so
  // the base is sound and the leftover frame is no reason to act.
  const std::pair<const char*, squish_files> cases[] = {
      {"new base", build_squish(squish_base_plan{})},
      {"one message", build_squish(squish_cut_plan(1, 0, false))},
      {"blank records and a tail", build_squish(odd)},
      {"three messages", middle},
      {"rewritten", with_writes(middle, writes, writes.size())},
      {"rewritten but the old frame not freed", with_writes(middle, writes, writes.size() - 1)},
  };
  for (const auto& [what, f] : cases) {
    ASSERT_EQ(check_squish_files(f), squish_fault::none) << what;
    squish_half_done found;
    std::vector<squish_write> none = {{}};
    EXPECT_FALSE(finish(f, found, none)) << what;
    EXPECT_TRUE(none.empty()) << what;
  }
}

// The same half-done rewrite of the middle message of three, with free
// frames, under damage that leaves it looking much the same: nothing of it
// may be taken for a rewrite to finish.
TEST(SquishRepair, RefusesDamageThatOnlyLooksHalfDone) {
  squish_base_plan plan = squish_cut_plan(3, 1, true);
  plan.messages[1].slack = 0x200;  // room for a copy inside the old frame
  plan.messages[2].slack = 0x200;  // and inside another message's
  const squish_files sound = build_squish(plan);
  std::vector<squish_write> writes;
  ASSERT_TRUE(squish_rewrite_writes(sound.sqd, sound.sqi, 1, "New text\r", writes));
  // The frame, the header, the previous frame's next, the next frame's prev.
  ASSERT_EQ(writes.size(), 6u);
  // Four writes move both links and leave the index on the old frame; three move only the forward
  // link; leaving out write 2 moves only the backward one.
  const squish_files both = with_writes(sound, writes, 4);
  const squish_files forward_only = with_writes(sound, writes, 3);
  const squish_files backward_only = with_some(sound, writes, {0, 1, 3});
  // The undamaged states must be accepted first, otherwise the refusals below could have a cause
  // other than the damage.
  for (const squish_files* f : {&both, &forward_only, &backward_only}) {
    squish_half_done found;
    std::vector<squish_write> finishing;
    ASSERT_TRUE(finish(*f, found, finishing));
  }

  const std::vector<std::uint32_t>& m = sound.frames;
  const std::vector<std::uint32_t>& free = sound.free_frames;
  const std::uint32_t old_at = m[1];
  // Offset 120 holds end_frame. The rewrite puts its copy there, although the base has free
  // frames.
  const std::uint32_t new_at = get32(sound.sqd, 120);
  const std::string copy = both.sqd.substr(new_at);
  // The copy moved to `at` and linked in both ways.
  auto copy_to = [&](squish_files& f, std::uint32_t at) {
    // Overwrites as many bytes as the copy has, so nothing behind it shifts; the slack set in the
    // plan makes the room. Then the next link of the frame before (+4) and the prev link of the
    // frame after (+8) are pointed at it.
    f.sqd.replace(at, copy.size(), copy);
    put32(f.sqd, m[0] + 4, at);
    put32(f.sqd, m[2] + 8, at);
  };
  struct refuse_case {
    const char* what;
    const squish_files& from;
    std::function<void(squish_files&)> damage;
  };
  // Offsets into the index count in records of 12 bytes, frame offset first and UMSGID at +4: 12
  // and 24 are the frames of messages 1 and 2, 28 is the UMSGID of message 2, and a cut to 24
  // bytes leaves two records for three messages.
  const refuse_case cases[] = {
      {"copy's subject differs", both, [&](squish_files& f) { f.sqd[new_at + 28 + 76] ^= 1; }},
      {"copy's attributes differ", both,
       [&](squish_files& f) {
         put32(f.sqd, new_at + 28, get32(f.sqd, new_at + 28) | squish_sent);
       }},
      {"copy's control info differs", both,
       [&](squish_files& f) { f.sqd[new_at + 28 + 238 + 2] ^= 1; }},
      {"copy's clen differs", both,
       [&](squish_files& f) { put32(f.sqd, new_at + 20, get32(f.sqd, new_at + 20) - 1); }},
      {"copy is a free frame", both, [&](squish_files& f) { put16(f.sqd, new_at + 24, 1); }},
      {"copy is being written", both, [&](squish_files& f) { put16(f.sqd, new_at + 24, 3); }},
      {"copy has no frame id", both, [&](squish_files& f) { f.sqd[new_at] = 'x'; }},
      {"copy's message runs past its frame", both,
       [&](squish_files& f) { put32(f.sqd, new_at + 16, get32(f.sqd, new_at + 12) + 1); }},
      {"copy past end_frame", both, [&](squish_files& f) { put32(f.sqd, 120, new_at); }},
      {"copy's next link differs, read backward only", backward_only,
       [&](squish_files& f) { put32(f.sqd, new_at + 4, 0); }},
      {"copy's prev link differs, read forward only", forward_only,
       [&](squish_files& f) { put32(f.sqd, new_at + 8, 0); }},
      {"copy inside a free frame", both, [&](squish_files& f) { copy_to(f, free[1] + 28 + 0x20); }},
      {"copy inside the old frame", both,
       [&](squish_files& f) { copy_to(f, old_at + 28 + get32(f.sqd, old_at + 16) + 0x10); }},
      {"copy inside another message's frame", both,
       [&](squish_files& f) { copy_to(f, m[2] + 28 + get32(f.sqd, m[2] + 16) + 0x10); }},
      {"a copy each way", forward_only,
       [&](squish_files& f) {
         // The second copy goes at the end of the file and end_frame is moved behind it, so it
         // lies within the base. Forward then leads to one copy and backward to the other.
         auto second = static_cast<std::uint32_t>(f.sqd.size());
         f.sqd += copy;
         put32(f.sqd, 120, static_cast<std::uint32_t>(f.sqd.size()));
         put32(f.sqd, m[2] + 8, second);
       }},
      {"old frame already free", both, [&](squish_files& f) { put16(f.sqd, old_at + 24, 1); }},
      {"old frame being written", both, [&](squish_files& f) { put16(f.sqd, old_at + 24, 3); }},
      {"two messages half done", sound,
       [&](squish_files& f) {
         std::vector<squish_write> last, first;
         ASSERT_TRUE(squish_rewrite_writes(f.sqd, f.sqi, 2, "Last\r", last));
         f = with_writes(f, last, 3);  // the previous frame's next link moved
         ASSERT_TRUE(squish_rewrite_writes(f.sqd, f.sqi, 0, "First\r", first));
         f = with_writes(f, first, 2);  // begin_frame moved
       }},
      {"index names another message's frame", sound,
       [&](squish_files& f) { put32(f.sqi, 12, m[2]); }},
      {"copy is another message's index record too", both,
       [&](squish_files& f) { put32(f.sqi, 24, new_at); }},
      {"chain loops forward", both, [&](squish_files& f) { put32(f.sqd, m[2] + 4, m[0]); }},
      {"chain loops backward", both, [&](squish_files& f) { put32(f.sqd, m[0] + 8, m[2]); }},
      {"more frames than messages", both,
       [&](squish_files& f) {
         // Both counts are lowered together, so they still agree with each other and the three
         // chained frames are what contradicts them.
         put32(f.sqd, 4, 2);
         put32(f.sqd, 8, 2);
       }},
      {"free frame's prev link", both, [&](squish_files& f) { put32(f.sqd, free[1] + 8, 0); }},
      {"last_free_frame not the free chain's end", both,
       [&](squish_files& f) { put32(f.sqd, 116, free[0]); }},
      {"no free chain but its end", both, [&](squish_files& f) { put32(f.sqd, 112, 0); }},
      {"old frame on the free chain", both, [&](squish_files& f) { put32(f.sqd, 112, old_at); }},
      {"copy on the free chain", both,
       [&](squish_files& f) {
         // Links the copy in behind the last free frame and moves last_free_frame along, so the
         // two still name the same frame.
         put32(f.sqd, free[1] + 4, new_at);
         put32(f.sqd, 116, new_at);
       }},
      {"counts differ", both, [](squish_files& f) { put32(f.sqd, 8, 4); }},
      {"frame header of 32 bytes", both, [](squish_files& f) { put16(f.sqd, 130, 32); }},
      {"end_frame past the file", both,
       [](squish_files& f) { put32(f.sqd, 120, static_cast<std::uint32_t>(f.sqd.size() + 16)); }},
      {"UMSGIDs out of order", both, [](squish_files& f) { put32(f.sqi, 28, get32(f.sqi, 4)); }},
      {"index cut", both, [](squish_files& f) { f.sqi.resize(24); }},
      {"another message being added", both, [](squish_files& f) { put32(f.sqi, 0, 0); }},
  };
  for (const auto& c : cases) {
    squish_files f = c.from;
    c.damage(f);
    // Since a sound base is refused as well, the damage must be seen by the check for the refusal
    // to mean anything.
    ASSERT_NE(check_squish_files(f), squish_fault::none) << c.what;
    squish_half_done found;
    std::vector<squish_write> none = {{}};
    EXPECT_FALSE(finish(f, found, none)) << c.what;
    EXPECT_TRUE(none.empty()) << c.what;
  }
}

// Reads past `fail_from` fail, as from a file that cannot be read.
struct failing_sqd {
  std::string_view sqd;
  std::uint64_t fail_from;
};

// Reader for a squish_source, whose `self` is the failing_sqd. A read ending exactly at fail_from
// still succeeds; one byte further fails.
bool read_failing(void* self, std::uint64_t offset, std::size_t n, std::string_view& bytes) {
  const auto& f = *static_cast<const failing_sqd*>(self);
  if (offset + n > f.fail_from) return false;
  // substr throws for an offset past the end, so such a read gives an empty view instead.
  bytes = offset >= f.sqd.size() ? std::string_view() : f.sqd.substr(offset, n);
  return true;
}

TEST(SquishRepair, NoFinishFromABaseThatCannotBeRead) {
  const squish_files sound = build_squish(squish_cut_plan(3, 1, false));
  std::vector<squish_write> writes;
  ASSERT_TRUE(squish_rewrite_writes(sound.sqd, sound.sqi, 1, "New\r", writes));
  // Three writes: the copy, the header and the previous frame's next link, so only the forward way
  // reaches the copy.
  const squish_files state = with_writes(sound, writes, 3);
  const std::uint32_t new_at = get32(sound.sqd, 120);
  struct read_case {
    const char* what;
    std::uint64_t fail_from;
    bool finished;
  };
  // With new_at + 4 the base header and the older frames can still be read and the failure falls
  // inside the copy's 28-byte frame header; new_at + 28 + 10 gets past that and fails within the
  // XMSG.
  const read_case cases[] = {
      {"all of it read", state.sqd.size(), true},
      {"the header", 0, false},
      {"the copy's frame header", new_at + 4, false},
      {"the copy's XMSG", new_at + 28 + 10, false},
  };
  for (const auto& c : cases) {
    failing_sqd failing{state.sqd, c.fail_from};
    // The source still states the full size, so only the failing reads tell that something is
    // wrong.
    squish_source source{state.sqd.size(), read_failing, &failing};
    squish_half_done found;
    std::vector<squish_write> finishing = {{}};
    EXPECT_EQ(squish_finish_writes(source, state.sqi, found, finishing), c.finished) << c.what;
    EXPECT_EQ(finishing.empty(), !c.finished) << c.what;
  }
}

}  // namespace
