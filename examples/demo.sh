#!/usr/bin/env bash
# Runs vornikal on a copy of the sample base in examples/base and shows what
# it changed. Usage: bash examples/demo.sh [path/to/vornikal]
# In the source tree it runs the build's program (build/vornikal); installed
# (share/doc/vornikal/examples), the vornikal on the PATH.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -gt 0 ]; then
  binary=$1
elif [ -f "$here/../CMakeLists.txt" ]; then
  binary="$here/../build/vornikal"
else
  binary="$(command -v vornikal || echo vornikal)"
fi
if [ ! -x "$binary" ]; then
  if [ -f "$here/../CMakeLists.txt" ]; then
    echo "demo: no program at $binary; run 'make demo' (or 'make' first)." >&2
  else
    echo "demo: no vornikal on the PATH; install the package first." >&2
  fi
  exit 1
fi
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"

work="$(mktemp -d "${TMPDIR:-/tmp}/vornikal-demo.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp -R "$here/base/." "$work/"
echo_dir="$work/c/fido/echo"

# --- Stored messages: a 190-byte header, then the text with CR line ends and
# a NUL. Message files are binary, so they are written here, not shipped.

# A text field of `width` bytes: the text, then NULs.
field() {
  printf '%s' "$1"
  head -c $(($2 - ${#1})) /dev/zero
}

# A 16-bit little-endian word.
word() {
  # shellcheck disable=SC2059 # the format is the two bytes' escapes
  printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"
}

# message FILE FROM TO SUBJECT ORIG_NET ORIG_NODE REPLY_TO TEXT-LINE...
message() {
  local file=$1 from=$2 to=$3 subject=$4 net=$5 node=$6 reply=$7
  shift 7
  {
    field "$from" 36
    field "$to" 36
    field "$subject" 72
    field "14 Mar 91  21:07:45" 20
    word 0             # times read
    word 0             # destination node
    word "$node"       # origin node
    word 0             # cost
    word "$net"        # origin net
    word 0             # destination net
    head -c 8 /dev/zero
    word "$reply"      # replyTo (in 1.msg: the high-water mark)
    word 256           # attribute: local
    word 0             # next reply
    local line
    for line in "$@"; do printf '%s\r' "$line"; done
    printf '\0'
  } >"$file"
}

own_tail=(" * Origin: Lakeside BBS (2:270/17)" "SEEN-BY: 270/17 18 30" $'\x01PATH: 270/17')

mkdir -p "$echo_dir/general" "$echo_dir/tech" "$echo_dir/local"

# general: mark 2, one old and one new own message, one new foreign message.
message "$echo_dir/general/1.msg" "Lakeside BBS" "All" "High-water mark" 0 0 2
message "$echo_dir/general/2.msg" "Jane Doe" "All" "Welcome" 270 17 0 \
  "Welcome to General Chat." "--- Opus 1.03b" "${own_tail[@]}"
message "$echo_dir/general/3.msg" "Jane Doe" "Tom Baker" "Meeting on Friday" 270 17 0 \
  "Hello Tom," "" "the meeting is on Friday at eight." "" "Jane" \
  "--- Opus 1.03b" "${own_tail[@]}"
message "$echo_dir/general/4.msg" "Tom Baker" "Jane Doe" "Re: Meeting on Friday" 30 4 3 \
  "I will be there." "--- Demo Editor 1.0" " * Origin: Far Away Point (2:30/4)" \
  "SEEN-BY: 30/4 270/17" $'\x01PATH: 30/4'

# tech: no 1.msg (mark 1); a bare tear line, and another program's tear line.
message "$echo_dir/tech/2.msg" "Jane Doe" "All" "Modem settings" 270 17 0 \
  "Use 8N1 and hardware flow control." "---" "${own_tail[@]}"
message "$echo_dir/tech/3.msg" "Jane Doe" "All" "Another editor" 270 17 0 \
  "Written with another editor." "--- Demo Editor 1.0" "${own_tail[@]}"

# local: nothing above the mark.
message "$echo_dir/local/1.msg" "Lakeside BBS" "All" "High-water mark" 0 0 5
message "$echo_dir/local/5.msg" "Jane Doe" "All" "Old news" 270 17 0 \
  "Already processed." "--- Opus 1.03b" "${own_tail[@]}"

# --- Showing bytes: CR as \r, LF as \n, NUL as \0, ^A as ^A; a line
# break after each line end.
show_text() {
  tail -c +191 "$1" | od -An -v -tx1 | awk '
    BEGIN { for (c = 32; c < 127; c++) chr[sprintf("%02x", c)] = sprintf("%c", c) }
    { for (i = 1; i <= NF; i++) b[n++] = $i }
    END {
      printf "    "
      for (i = 0; i < n; i++) {
        h = b[i]
        if (h == "0d" && b[i + 1] == "0a") { printf "\\r\\n\n    "; i++ }
        else if (h == "0d") printf "\\r\n    "
        else if (h == "0a") printf "\\n\n    "
        else if (h == "00") printf "\\0"
        else if (h == "01") printf "^A"
        else if (h in chr) printf "%s", chr[h]
        else printf "\\x%s", h
      }
      print ""
    }'
}

before="$work/before"
mkdir -p "$before"
cp -R "$work/c" "$before/"

echo "== The sample base (copied to $work, removed at the end)"
echo "AREAS.BBS:"
tr -d '\r' <"$work/AREAS.BBS" | sed 's/^/    /'
echo "CONFIG.ZEZ:"
tr -d '\r' <"$work/CONFIG.ZEZ" | sed 's/^/    /'
echo "Drive C: is $work/c (VORNIKAL_DRIVE_C); message files:"
(cd "$work/c" && find fido -type f | sort | sed 's/^/    /')
echo
echo "== vornikal /Ereport.txt"
set +e
(cd "$work" && VORNIKAL_DRIVE_C="$work/c" "$binary" /Ereport.txt) | tr '\r' '\n' | sed '/^ *$/d'
status=${PIPESTATUS[0]}
set -e
echo "== Exit code: $status"
echo
echo "== REPORT.TXT (the areas in which new messages were processed):"
tr -d '\r' <"$work/REPORT.TXT" | sed 's/^/    /'
echo
declare -A why=(
  [fido/echo/general/1.msg]="holds the high-water mark (read only)"
  [fido/echo/local/1.msg]="holds the high-water mark (read only)"
  [fido/echo/general/2.msg]="not above the high-water mark"
  [fido/echo/general/3.msg]="own, Opus tear line; origin from origin.001"
  [fido/echo/general/4.msg]="from another system"
  [fido/echo/local/5.msg]="not above the high-water mark"
  [fido/echo/tech/2.msg]="own, bare tear line; the board's origin text"
  [fido/echo/tech/3.msg]="another program's tear line"
)
echo "== What changed"
while read -r f; do
  old="$before/c/$f"
  if cmp -s "$old" "$work/c/$f"; then
    change="unchanged"
  else
    change="rewritten, $(wc -c <"$old") -> $(wc -c <"$work/c/$f") bytes"
  fi
  printf '    %-24s %-30s %s\n' "$f" "$change" "${why[$f]:-}"
done < <(cd "$work/c" && find fido -type f -name '*.msg' | sort)
echo
echo "== fido/echo/general/3.msg, text after the header, before:"
show_text "$before/c/fido/echo/general/3.msg"
echo "== and after:"
show_text "$work/c/fido/echo/general/3.msg"
exit "$status"
