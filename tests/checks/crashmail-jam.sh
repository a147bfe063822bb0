#!/usr/bin/env bash
# Interop with a real tosser on JAM bases: crashmail tosses echomail into a
# JAM area, own local messages are written into it as a message editor
# writes them, vornikal rewrites them, crashmail SCAN exports exactly those
# with their new tear and origin lines, the uplink's crashmail tosses the
# packets cleanly, and a crashmail RESCAN reads every stored message back.
#
# Two systems in a temporary directory: "own" (2:250/1) keeps TESTECHO as a
# JAM base; "uplink" (2:250/2) keeps it as *.msg, and so does "reader" (the
# uplink again, with fresh dupes, for the RESCAN). Two rounds: what SCAN
# sent has SENT set, and vornikal leaves it alone in the second round.
#
# The fixture is kept within what crashmail 1.7 (amd64) reads right: it
# misreads every 32-bit value with a byte of 0x80 or more in its lower three
# (a header offset, SubfieldLen, a subfield's length, TxtOffset, TxtLen), so
# - every text is padded to 256 bytes (vornikal's new texts are 256 plus a
#   few), so texts lie at offsets such as 0x100, 0x212, 0x312;
# - every header's subfields are sized (kludge lines of the tossed
#   messages, the own messages' subjects) so that every header offset and
#   SubfieldLen stays clear of such bytes; the /S header move comes last,
#   since the end of .JHR after it is not clear;
# - jam_tool unsafe checks that before each crashmail run.
# The format itself, on values of every size, is checked by the unit and
# end-to-end tests with vornikal's own reader (jam_tool uses it too).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
check=crashmail-jam
bad_dir=msg/bad
# shellcheck source=tests/checks/crashmail_systems.bash
. "$root/tests/checks/crashmail_systems.bash"

tool="$work/jam_tool"
"${CXX:-c++}" -std=c++20 -O1 -I"$root/src" "$root/tests/interop/jam_tool.cpp" \
  "$root/src/message/jam_base.cpp" -o "$tool" || fail "cannot build jam_tool"

# setup_system DIR OWN_ADDRESS LINK_ADDRESS KIND: a crashmail system with
# the echo area TESTECHO (KIND JAM or MSG) and a BAD area.
setup_system() {
  local path="$1/msg/testecho"
  mkdir -p "$1"/{in,out,tmp,log,msg/bad,jam,msg/testecho}
  [ "$4" = JAM ] && path="$1/jam/testecho"
  write_prefs "$1" "$2" "$3" "$4" "$path"
}

base() { echo "$own/jam/testecho"; }

# clear_for_crashmail: every value crashmail reads is one it reads right.
clear_for_crashmail() {
  "$tool" check "$(base)" >/dev/null || fail "the base is damaged"
  "$tool" unsafe "$(base)" >"$work/unsafe" ||
    fail "the fixture drifted: crashmail 1.7 would misread"$'\n'"$(cat "$work/unsafe")"
}

# pad N: N bytes of body text in lines of at most 70 characters, CR ended.
pad() {
  local n=$1 line
  while [ "$n" -gt 0 ]; do
    line=$((n > 71 ? 71 : n))
    printf '%s\r' "$(head -c $((line - 1)) /dev/zero | tr '\0' 'p')"
    n=$((n - line))
  done
}

# editor_writes TO SUBJECT MSGID TEXT: a new own message as an editor
# writes it (LOCAL, TYPEECHO, OADDRESS 2:250/1).
editor_writes() {
  printf '%b' "$4" >"$work/editor-text"
  "$tool" write "$(base)" "Test Sysop" "$1" "$2" 2:250/1 "2:250/1 $3" "$work/editor-text" ||
    fail "jam_tool write failed"
}

run_vornikal() {
  vornikal_with_drive_c "$own" '/PC:/' '/E+C:/ECHOTOSS.LOG' "$@"
}

# text_is N TEXT: message N of the base has exactly TEXT (printf %b).
text_is() {
  printf '%b' "$2" >"$work/expected"
  "$tool" text "$(base)" "$1" >"$work/actual"
  cmp -s "$work/expected" "$work/actual" ||
    fail "message $1 reads"$'\n'"$(show_bytes <"$work/actual")"$'\n'"expected"$'\n'"$(show_bytes <"$work/expected")"
}

snapshot() { rm -rf "$work/before" && cp -a "$own/jam" "$work/before"; }
# same_text N: message N's text is as it was at the snapshot.
same_text() {
  cmp -s <("$tool" text "$work/before/testecho" "$1") <("$tool" text "$(base)" "$1") ||
    fail "message $1 was changed"
}

# lines_of SYSTEM MSGID: the lines of that message in the *.msg area of
# SYSTEM, as readers take them (CR ends a line, LF is ignored).
lines_of() {
  local f
  for f in "$1"/msg/testecho/*.msg; do
    if message_text "$f" | grep -a "MSGID: .* $2" >/dev/null; then
      message_text "$f" | tr -d '\n\0' | tr '\r\001' '\n^'
      return
    fi
  done
  fail "$1 has no message $2"
}

expect_lines() {
  local got
  got="$(lines_of "$1" "$2")"
  [ "$got" = "$3" ] || fail "$(basename "$1")'s copy of $2 reads"$'\n'"$got"$'\n'"expected"$'\n'"$3"
}

own="$work/own"
uplink="$work/uplink"
reader="$work/reader"
setup_system "$own" 2:250/1 2:250/2 JAM
setup_system "$uplink" 2:250/2 2:250/1 MSG
setup_system "$reader" 2:250/2 2:250/1 MSG
printf 'My Board ! Test Sysop\r\nC:\\JAM\\TESTECHO TESTECHO\r\n' >"$own/areas.bbs"
printf 'NODE 2:250/1\r\nORIGIN 2:250/1\r\n' >"$own/config.zez"

new_tear="--- Opus 1.03b & Vornikal $version"
new_origin=' * Origin: My Board (2:250/1)'
typed=' * Origin: Typed in the editor (2:250/1)'
# Kludge lines that give a tossed header the subfield bytes it needs.
kludge() { printf '\001X-PAD: %s\r' "$(head -c "$(($1 - 7))" /dev/zero | tr '\0' 'k')"; }
text_length() { printf '%b' "$1" | wc -c; }
# own_text FIRST_LINE TAIL: an own message's text of 256 bytes.
own_text() {
  printf '%s' "$1"
  pad $((256 - $(text_length "$1") - $(text_length "$2")))
  printf '%s' "$2"
}
tail1="---\r$typed\r"
text1="$(own_text 'A new message from this system.\r' "$tail1")"
body1="${text1%"$tail1"}"

# Round 1: echomail is tossed in (#1); the sysop writes #2 (a bare tear line).
uplink_posts first 6b1c0001 "News from far away.\r$(pad $((256 - 20 - 62)))" \
  "$(kludge 100)$(kludge 85)"
run_crashmail "$own" TOSS
clear_for_crashmail
editor_writes All "Own message one." 5f3a0001 "$text1"
echo "== the base before vornikal's first run (number, attribute, header, text):"
"$tool" list "$(base)"
clear_for_crashmail
snapshot
run_vornikal
same_text 1
text_is 2 "$body1$new_tear\r$new_origin\r"
cmp -s "$own/jam/testecho.jlr" "$work/before/testecho.jlr" || fail ".jlr was changed"
clear_for_crashmail
run_crashmail "$own" SCAN
grep -q '^1 messages\? exported' "$own/log/last.out" ||
  fail "the scan did not export 1 message:"$'\n'"$(cat "$own/log/last.out")"
cp "$own"/out/*.pkt "$uplink/in/" 2>/dev/null || fail "the scan left no packet"
rm -f "$own"/out/*
run_crashmail "$uplink" TOSS
expect_lines "$uplink" 5f3a0001 "^MSGID: 2:250/1 5f3a0001
$(printf '%b' "$body1" | tr '\r' '\n')
$new_tear
$new_origin
SEEN-BY: 250/1 2
^PATH: 250/1 2"

# Round 2: more echomail (#3), and a message to "Sysop" (#4, an Opus tear
# line). #2 was sent: it stays as it is.
uplink_posts second 6b1c0002 "More news.\r$(pad $((256 - 11 - 62)))" "$(kludge 70)$(kludge 67)"
run_crashmail "$own" TOSS
clear_for_crashmail
tail2="--- Opus 1.03b\r$typed\r"
text2="$(own_text 'Another one.\r' "$tail2")"
body2="${text2%"$tail2"}"
editor_writes Sysop "Own message to Sysop" 5f3a0002 "$text2"
clear_for_crashmail
snapshot
run_vornikal /S
same_text 1
same_text 2
same_text 3
text_is 4 "$body2$new_tear\r$new_origin\r"
[ "$("$tool" receiver "$(base)" 4)" = "Test Sysop" ] || fail "the recipient of #4 is not the sysop"
echo "== the base after the second run (#4's header moved for /S):"
"$tool" list "$(base)"
clear_for_crashmail
run_crashmail "$own" SCAN
grep -q '^1 messages\? exported' "$own/log/last.out" ||
  fail "the second scan did not export 1 message:"$'\n'"$(cat "$own/log/last.out")"
cp "$own"/out/*.pkt "$uplink/in/"
rm -f "$own"/out/*
run_crashmail "$uplink" TOSS
expect_lines "$uplink" 5f3a0002 "^MSGID: 2:250/1 5f3a0002
$(printf '%b' "$body2" | tr '\r' '\n')
$new_tear
$new_origin
SEEN-BY: 250/1 2
^PATH: 250/1 2"
[ "$(find "$uplink/msg/testecho" -name '*.msg' | wc -l)" -eq 2 ] ||
  fail "the uplink holds other messages than the two own ones: $(ls "$uplink/msg/testecho")"

# crashmail reads every stored message back: a RESCAN sends the whole area,
# and a fresh uplink tosses it; each text is the one vornikal's reader sees.
clear_for_crashmail
snapshot
run_crashmail "$own" RESCAN TESTECHO RESCANNODE 2:250/2
cp "$own"/out/*.pkt "$reader/in/" 2>/dev/null || fail "the rescan left no packet"
run_crashmail "$reader" TOSS
n=0
for id in 6b1c0001 5f3a0001 6b1c0002 5f3a0002; do
  n=$((n + 1))
  got="$(lines_of "$reader" "$id" | grep -v '^\^\|^SEEN-BY: ')"
  want="$("$tool" text "$(base)" "$n" | tr '\r' '\n')"
  [ "$got" = "$want" ] || fail "crashmail reads #$n as"$'\n'"$got"$'\n'"expected"$'\n'"$want"
done
for f in testecho.jhr testecho.jdt testecho.jdx; do
  cmp -s "$own/jam/$f" "$work/before/$f" || fail "the rescan changed $f"
done

[ "$(tr -d '\r' <"$own/ECHOTOSS.LOG")" = "TESTECHO
TESTECHO" ] || fail "report file: $(show_bytes <"$own/ECHOTOSS.LOG")"
echo "crashmail-jam: ok (2 own messages rewritten in a JAM base, sent and tossed intact; 4 read back)"
