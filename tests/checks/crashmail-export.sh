#!/usr/bin/env bash
# The areas file the tosser exports, taken as it writes it: crashexport
# writes AREASBBS for a crashmail system with two *.msg areas and a JAM base
# (a blank line before the header, "!" before the base's path, the nodes
# after each tag); vornikal rewrites the own new messages of both kinds with
# the header's origin text, and an ECHOMAIL.JAM that names the base alone,
# as an editor writes it, limits a run to the base.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
check=crashmail-export
bad_dir=msg/bad
# shellcheck source=tests/checks/crashmail_systems.bash
. "$root/tests/checks/crashmail_systems.bash"
require "$check" crashmail has crashexport

tool="$work/jam_tool"
"${CXX:-c++}" -std=c++20 -O1 -I"$root/src" "$root/tests/interop/jam_tool.cpp" \
  "$root/src/message/jam_base.cpp" -o "$tool" || fail "cannot build jam_tool"

own="$work/own"
mkdir -p "$own"/{in,out,tmp,log,msg/bad,msg/linux.eng,jam}
cat >"$own/crashmail.prefs" <<PREFS
SYSOP "Pat Sysop"
LOGFILE "$own/log/crashmail.log"
LOGLEVEL 3
DUPEFILE "$own/log/dupes" 200
DUPEMODE BAD
DEFAULTZONE 2
INBOUND "$own/in"
OUTBOUND "$own/out"
TEMPDIR "$own/tmp"
CREATEPKTDIR "$own/tmp"
PACKETDIR "$own/out"
STATSFILE "$own/log/stats"
AKA 2:250/100.0
NODE 2:250/1.0 "" ""
AREA "BAD" 2:250/100.0 MSG "$own/msg/bad"
AREA "LINUX.ENG" 2:250/100.0 MSG "$own/msg/linux.eng"
AREA "RETRO" 2:250/100.0 JAM "$own/jam/retro"
EXPORT %2:250/1.0
PREFS
crashexport "$own/crashmail.prefs" "$own/areas.bbs" AREASBBS >"$own/log/export.out" 2>&1 ||
  fail "crashexport failed:"$'\n'"$(cat "$own/log/export.out")"
# What makes the file a dialect of its own, as this version writes it.
[ -z "$(sed -n 3p "$own/areas.bbs")" ] || fail "no blank line before the header"
[ "$(sed -n 4p "$own/areas.bbs")" = "Default origin ! Pat Sysop" ] ||
  fail "header: $(sed -n 4p "$own/areas.bbs")"
grep -qx "!$own/jam/retro RETRO.*" "$own/areas.bbs" || fail "no \"!\" line:"$'\n'"$(cat "$own/areas.bbs")"

printf 'NODE 2:250/100\r\nORIGIN 2:250/100\r\n' >"$own/CONFIG.ZEZ"
old_tail='--- Opus 1.03b\r * Origin: Old text (2:250/100)\r'
new_tail="--- Opus 1.03b & Vornikal $version"
# put_messages: an own new message in LINUX.ENG and one in RETRO, each as an
# editor writes it; RETRO starts empty.
put_messages() {
  rm -f "$own"/msg/linux.eng/* "$own"/jam/retro.*
  high_water_message 1 >"$own/msg/linux.eng/1.msg"
  stored_message "Pat Sysop" "All" "Hi" 250 100 0 0 "$attr_local" "Hello.\r$old_tail" \
    >"$own/msg/linux.eng/2.msg"
  # An empty base: the 1,024-byte header (signature, ModCounter 0, no
  # messages, no password, messages numbered from 1), no texts, no index.
  {
    printf 'JAM\0'
    head -c 12 /dev/zero
    printf '\377\377\377\377\001\0\0\0'
    head -c 1000 /dev/zero
  } >"$own/jam/retro.jhr"
  : >"$own/jam/retro.jdt"
  : >"$own/jam/retro.jdx"
  printf '%b' "Hello.\r$old_tail" >"$work/editor-text"
  "$tool" write "$own/jam/retro" "Pat Sysop" All Hi 2:250/100 "2:250/100 1" "$work/editor-text" ||
    fail "jam_tool write failed"
}

# rewritten: whether each message got the header's origin text ("msg jam").
rewritten() {
  local msg=no jam=no
  [ "$(message_text "$own/msg/linux.eng/2.msg" | show_bytes)" = \
    "$(printf '%b' "Hello.\r$new_tail\r\n * Origin: Default origin (2:250/100)\r\n\0" | show_bytes)" ] &&
    msg=yes
  [ "$("$tool" text "$own/jam/retro" 1 | show_bytes)" = \
    "$(printf '%b' "Hello.\r$new_tail\r * Origin: Default origin (2:250/100)\r" | show_bytes)" ] &&
    jam=yes
  echo "$msg $jam"
}

run_own() {
  (cd "$own" && "$binary" /Q /Aareas.bbs "$@") >"$own/log/vornikal.out" 2>"$own/log/vornikal.err" ||
    fail "vornikal exited with $?:"$'\n'"$(cat "$own/log/vornikal.err")"
  [ ! -s "$own/log/vornikal.err" ] || fail "vornikal warned: $(cat "$own/log/vornikal.err")"
}

put_messages
run_own
[ "$(rewritten)" = "yes yes" ] || fail "the whole run rewrote (msg jam): $(rewritten)"

put_messages
printf '%s 1\n' "$own/jam/retro" >"$own/ECHOMAIL.JAM"
run_own /FECHOMAIL.JAM
[ "$(rewritten)" = "no yes" ] || fail "the run under ECHOMAIL.JAM rewrote (msg jam): $(rewritten)"

echo "$check: ok"
