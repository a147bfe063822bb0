#!/usr/bin/env bash
# Interop with a real tosser: crashmail tosses echomail into *.msg areas,
# vornikal rewrites the system's own new messages there, crashmail scans
# them out, and the uplink's crashmail tosses them into its own areas.
#
# Two systems in a temporary directory: "own" (2:250/1) runs crashmail and
# vornikal; "uplink" (2:250/2) runs crashmail. Two rounds, so that the
# high-water mark crashmail keeps in 1.msg is seen to protect messages that
# were already rewritten and sent.
#
# What crashmail needs (and a sysop must know):
# - absolute paths everywhere in its configuration;
# - message files named in lower case (N.msg): crashmail exports nothing
#   else; vornikal finds names without regard to case and never renames;
# - MSG_HIGHWATER: crashmail then keeps the number of the last message it
#   scanned in the reply field of 1.msg, the very field vornikal reads as
#   its high-water mark. Run vornikal after the toss and before the scan;
#   the scan moves the mark past what was sent. Without 1.msg every own
#   message counts as new on every run and is signed again;
# - the messages to send carry the Local attribute, Sent clear, and the own
#   net/node as origin, as a message editor writes them; tossed echomail has
#   Sent set and origin net/node 0, so vornikal leaves it alone (unless /G);
# - on export crashmail takes the SEEN-BY and PATH lines out of an own
#   message and writes its own (its address and the links it sends to), so
#   SEEN-BY entries written locally do not travel; the CR LF line ends
#   vornikal writes travel on as LF bytes, which readers ignore.
# crashmail exits 0 whatever happens; it reports a damaged message or packet
# on a log line that begins with "!".
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
check=crashmail
bad_dir=dos/msg/bad
# shellcheck source=tests/checks/crashmail_systems.bash
. "$root/tests/checks/crashmail_systems.bash"

# setup_system DIR OWN_ADDRESS LINK_ADDRESS: a crashmail system with one echo
# area TESTECHO and a BAD area, both *.msg, keeping the high-water mark.
setup_system() {
  mkdir -p "$1"/{in,out,tmp,log,dos/msg/testecho,dos/msg/bad}
  write_prefs "$1" "$2" "$3" MSG "$1/dos/msg/testecho" MSG_HIGHWATER
}

# editor_writes N TO TEXT: a new own message, as a message editor leaves it.
editor_writes() {
  stored_message "Test Sysop" "$2" "Own $1" 250 1 250 2 "$attr_local" "$3" \
    >"$area/$1.msg"
}

# run_vornikal: the configuration and areas file from DOS days, unchanged,
# found through the drive map.
run_vornikal() {
  vornikal_with_drive_c "$own/dos" '/PC:\FIDO' /S '/E+C:\FIDO\ECHOTOSS.LOG'
}

# unchanged FILE...: each FILE is byte for byte as its copy in $work/before.
snapshot() { rm -rf "$work/before" && cp -a "$area" "$work/before"; }
unchanged() {
  local f
  for f in "$@"; do
    cmp -s "$area/$f" "$work/before/$f" || fail "$f was changed"
  done
}

# expect_text N TEXT: message N's text is exactly TEXT and its NUL.
expect_text() {
  printf '%b\0' "$2" >"$work/expected"
  message_text "$area/$1.msg" >"$work/actual"
  cmp -s "$work/expected" "$work/actual" ||
    fail "message $1 reads"$'\n'"$(show_bytes <"$work/actual")"$'\n'"expected"$'\n'"$(show_bytes <"$work/expected")"
}

# uplink_file MSGID: the uplink's message file with that MSGID.
uplink_file() {
  local f
  for f in "$uplink"/dos/msg/testecho/*.msg; do
    if message_text "$f" | grep -a "MSGID: .* $1" >/dev/null; then
      echo "$f"
      return
    fi
  done
  fail "the uplink has no message $1"
}

# uplink_lines MSGID: the lines of that message, line ends taken as readers
# take them (CR ends a line, LF is ignored).
uplink_lines() {
  local f
  f="$(uplink_file "$1")"
  message_text "$f" | tr -d '\n\0' | tr '\r\001' '\n^'
}

expect_uplink() {
  local got
  got="$(uplink_lines "$1")"
  [ "$got" = "$2" ] || fail "the uplink's copy of $1 reads"$'\n'"$got"$'\n'"expected"$'\n'"$2"
}

own="$work/own"
uplink="$work/uplink"
area="$own/dos/msg/testecho"
setup_system "$own" 2:250/1 2:250/2
setup_system "$uplink" 2:250/2 2:250/1
mkdir -p "$own/dos/fido"
printf 'My Board ! Test Sysop\r\nC:\\MSG\\TESTECHO\\  TESTECHO\r\n' >"$own/dos/fido/areas.bbs"
printf 'NODE 2:250/1\r\nORIGIN 2:250/1\r\n' >"$own/dos/fido/config.zez"

new_tear="--- Opus 1.03b & Vornikal $version"
new_origin=' * Origin: My Board (2:250/1)'

# Round 1: echomail is tossed in (2.msg); the sysop has written two
# messages (3.msg, a bare tear line; 4.msg, an Opus one with SEEN-BY/PATH).
uplink_posts first 6b1c0001 'News from far away.\r'
run_crashmail "$own" TOSS
[ -f "$area/2.msg" ] || fail "crashmail tossed nothing"
editor_writes 3 All '\x01MSGID: 2:250/1 5f3a0001\rA new message from this system.\r---\r * Origin: Typed in the editor (2:250/1)\r'
editor_writes 4 Sysop '\x01MSGID: 2:250/1 5f3a0002\rAnother one.\r--- Opus 1.03b\r * Origin: Typed in the editor (2:250/1)\rSEEN-BY: 250/1 7\r\x01PATH: 250/1\r'
echo "== message 4 as the editor wrote it:"
message_text "$area/4.msg" | show_bytes
snapshot
run_vornikal
unchanged 2.msg
expect_text 3 "\x01MSGID: 2:250/1 5f3a0001\rA new message from this system.\r$new_tear\r\n$new_origin\r\n"
expect_text 4 "\x01MSGID: 2:250/1 5f3a0002\rAnother one.\r$new_tear\r\n$new_origin\r\nSEEN-BY: 250/1 7\r\n\x01PATH: 250/1\r\n"
# /S: the recipient "Sysop" is now the sysop's name; the rest of the header
# is as the editor wrote it.
cmp -s <(head -c 190 "$area/4.msg") \
  <(head -c 36 "$work/before/4.msg"; text_field "Test Sysop" 36; head -c 190 "$work/before/4.msg" | tail -c +73) ||
  fail "header of 4: $(head -c 190 "$area/4.msg" | od -c)"
echo "== message 4 after vornikal:"
message_text "$area/4.msg" | show_bytes

run_crashmail "$own" SCAN
grep -q '^2 messages exported' "$own/log/last.out" || fail "the scan did not export 2 messages"
cp "$own"/out/*.pkt "$uplink/in/" 2>/dev/null || fail "the scan left no packet"
rm -f "$own"/out/*
run_crashmail "$uplink" TOSS
expect_uplink 5f3a0001 "^MSGID: 2:250/1 5f3a0001
A new message from this system.
$new_tear
$new_origin
SEEN-BY: 250/1 2
^PATH: 250/1 2"
expect_uplink 5f3a0002 "^MSGID: 2:250/1 5f3a0002
Another one.
$new_tear
$new_origin
SEEN-BY: 250/1 2
^PATH: 250/1 2"
echo "== message 4 as the uplink tossed it:"
message_text "$(uplink_file 5f3a0002)" | show_bytes

# Round 2: more echomail (5.msg) and one more own message (6.msg). The mark
# crashmail left in 1.msg keeps 3.msg and 4.msg from being signed again.
uplink_posts second 6b1c0002 'More news.\r'
run_crashmail "$own" TOSS
editor_writes 6 All '\x01MSGID: 2:250/1 5f3a0003\rA third one.\r--- OPUS 1.03b\r * Origin: Typed in the editor (2:250/1)\r'
snapshot
run_vornikal
grep -q '^High-water mark: 4\.$' "$own/log/vornikal.out" ||
  fail "vornikal did not take crashmail's mark:"$'\n'"$(cat "$own/log/vornikal.out")"
unchanged 1.msg 2.msg 3.msg 4.msg 5.msg
expect_text 6 "\x01MSGID: 2:250/1 5f3a0003\rA third one.\r--- OPUS 1.03b & Vornikal $version\r\n$new_origin\r\n"
run_crashmail "$own" SCAN
grep -q '^1 message exported' "$own/log/last.out" || fail "the second scan did not export 1 message"
cp "$own"/out/*.pkt "$uplink/in/"
run_crashmail "$uplink" TOSS
expect_uplink 5f3a0003 "^MSGID: 2:250/1 5f3a0003
A third one.
--- OPUS 1.03b & Vornikal $version
$new_origin
SEEN-BY: 250/1 2
^PATH: 250/1 2"

[ "$(tr -d '\r' <"$own/dos/fido/ECHOTOSS.LOG")" = "TESTECHO
TESTECHO" ] || fail "report file: $(show_bytes <"$own/dos/fido/ECHOTOSS.LOG")"
echo "crashmail: ok (3 own messages rewritten, sent and tossed by the uplink intact)"
