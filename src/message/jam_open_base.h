#pragma once
// One JAM base open for a scan: its files, its index and the piece of its
// header file being read, its lock, and what the scan changed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "message/jam_base.h"
#include "message/run_tally.h"
#include "platform/host_file.h"

struct jam_open_base {
  const char* label = "";  // the base's path as the areas file names it
  host_file jhr, jdt, jdx;
  // A window on .JDX, its records read in pieces so that memory stays flat
  // however many messages a base holds; the size of .JDX at load.
  std::string jdx_window;
  std::int64_t jdx_window_at = 0;
  std::int64_t jdx_size = 0;
  std::int32_t messages = 0;  // records that name a message, counted at load
  // The base header as read, the size of .JHR then, and a window on .JHR:
  // the headers are read in pieces, each byte once as the index goes on.
  unsigned char base_bytes[jam_base_header_size] = {};
  std::int64_t jhr_size = 0;
  std::string window;
  std::int64_t window_at = 0;
  jam_base_header header;
  bool locked = false;
  bool lock_refused = false;       // another program held the lock: the base stays as it is
  bool stale = false;              // the base changed between load and lock: load again
  bool changed = false;            // a message got its new text (or may be damaged)
  bool counted = false;            // ModCounter raised for this run's changes
  bool count_failed = false;       // that write failed: the base stays as it is
  bool origin_built = false;       // the origin line was built for this base
  bool origin_unreadable = false;  // its origin file could not be read: left alone
  bool handed_over = false;        // a message went to the rewriter (its progress line is open)
  undone_kind load_failure = undone_kind::retry_later;  // why load_jam_base failed
  // Where appends go: jdt_end set at load, both set again when the lock is
  // taken, and moved by each append.
  std::int64_t jhr_end = 0, jdt_end = 0;
  // The size of .JDT as loaded: a text that runs past it is damaged, even
  // where this run's appends have put bytes since.
  std::int64_t jdt_size_at_load = 0;
  // The sizes the opens saw, for the first load; a later one asks again.
  std::int64_t opened_sizes[3] = {-1, -1, -1};  // .JHR, .JDT, .JDX
  bool sizes_fresh = false;
};

// Opens the .JHR, .JDT and .JDX of the base at DOS path `path` for update.
// False, with a warning naming `base.label`, when one cannot be opened.
bool open_jam_base(jam_open_base& base, const char* path);

// Reads .JDX through (counting its messages) and the first window of .JHR
// with the base header, and
// takes the sizes of .JHR and .JDT (those of the opens the first time).
// False, with a warning, when they cannot be read or the signature is wrong.
bool load_jam_base(jam_open_base& base);

// The bytes of .JHR from `offset` (past the base header, inside the file
// as loaded): `n` of them, or fewer where the file ends. Reads a new window
// when the one held does not have them. False when the read fails.
bool jhr_bytes_at(jam_open_base& base, std::uint32_t offset, std::size_t n,
                  std::string_view& bytes);

// Record `n` of .JDX as loaded, from the window, which is read anew when it
// does not hold it. False past the last record, and when reading failed:
// then `failed` is set.
bool jdx_record_at(jam_open_base& base, std::size_t n, jam_index_record& record, bool& failed);

// Takes the base's lock unless held already: true when the base may be
// changed. Sets lock_refused (with a warning) when another program kept it
// for a few seconds, and stale when the base header differs from the one
// loaded. Sets jhr_end and jdt_end.
bool lock_jam_base(jam_open_base& base);

// Adds 1 to ModCounter, once, before the first change of the locked base:
// a run killed after a change leaves it counted. False, with a warning,
// when that write failed (then every later call is false): the base is
// to be left as it is.
bool count_jam_change(jam_open_base& base);

// Puts ModCounter back when every change counted was undone, releases the
// lock and closes the files.
void close_jam_base(jam_open_base& base);
