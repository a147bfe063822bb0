#pragma once
// One Squish base open for a scan: its two files, its header and index as
// read, two windows on the .SQD (frames are read in pieces, so that memory
// stays flat however big the base), its lock and what the run did to it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "message/run_tally.h"
#include "message/squish_base.h"
#include "platform/host_file.h"

// Its first `length` bytes are those of the .SQD at `at`; not a string,
// whose growth would fill it with zeros first.
struct squish_window {
  std::unique_ptr<char[]> bytes;
  std::size_t room = 0, length = 0;
  std::int64_t at = 0;
};

struct squish_open_base {
  const char* label = "";  // the base's path as the areas file names it
  std::string sqd_path, sqi_path;
  host_file sqd, sqi;
  unsigned char header_bytes[squish_base_header_size] = {};  // as read last
  squish_base_header header;
  std::string sqi_bytes;  // the whole .SQI as read last
  std::int64_t sqd_size = 0;
  std::int64_t opened_sqd_size = -1, opened_sqi_size = -1;  // as the opens saw them
  // Two windows: a rewrite reads its message's neighbours, which may lie at
  // the end among the new frames, while the scan goes on through the old.
  squish_window windows[2];
  std::size_t recent = 0;  // the window read from last
  int read_error = 0;      // why the last read through a window failed
  bool locked = false;
  bool lock_refused = false;  // another program kept the lock: the base stays as it is
  bool stale = false;         // the base changed between load and lock: load again
  bool checked = false;       // the links were checked against the index under the lock
  bool refused = false;       // that check failed (warned): the base stays as it is
  bool finished = false;      // a rewrite a killed run left half done was finished
  undone_kind load_failure = undone_kind::retry_later;  // why load_squish_base failed
};

// Opens the .SQD and .SQI of the base at DOS path `path` for update. False,
// with a warning naming `base.label`, when one cannot be opened.
bool open_squish_base(squish_open_base& base, const char* path);

// Reads the base header and the whole index and takes the size of the .SQD.
// False, with a warning, when they cannot be read or the header is one no
// program opens.
bool load_squish_base(squish_open_base& base);

// The `n` bytes of the .SQD at `offset`, fewer where the file ends; from
// a window, one of which is read anew when neither holds them. False when
// reading failed (read_error says why).
bool sqd_bytes_at(squish_open_base& base, std::uint64_t offset, std::size_t n,
                  std::string_view& bytes);

// The .SQD as the format layer reads it, through the windows.
squish_source source_of(squish_open_base& base);

// Takes the base's lock unless held already: true when the base may be
// changed. Sets lock_refused (with a warning) when another program kept it
// for a few seconds, and stale when the header or the index differ from
// those loaded.
bool lock_squish_base(squish_open_base& base);

// Puts `bytes` at `offset` of the windows where they hold them, after the
// run wrote them to the .SQD.
void note_sqd_write(squish_open_base& base, std::uint64_t offset, std::string_view bytes);

// Lets go of windows grown past their usual size for a long text.
void shrink_squish_windows(squish_open_base& base);

// Releases the lock and closes the files.
void close_squish_base(squish_open_base& base);
