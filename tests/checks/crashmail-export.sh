#!/usr/bin/env bash
# The areas file the tosser exports, taken as it writes it: crashexport
# writes AREASBBS for a crashmail system with two *.msg areas and a JAM base
# (a blank line before the header, "!" before the base's path, the nodes
# after each tag); vornikal rewrites the own new messages of both kinds with
# the header's origin text, and an ECHOMAIL.JAM that names the base alone,
# as an editor writes it, limits a run to the base. --check on the same file
# lists every area (a typo'd path, a passthrough area) and writes nothing.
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
AREA "TYPO" 2:250/100.0 MSG "$own/msg/linx.eng"
AREA "PASS" 2:250/100.0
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

# Every file below the system but the logs, with its checksum.
snapshot() {
  (cd "$own" && find . -path ./log -prune -o -type f -print0 | sort -z | xargs -0 md5sum)
}
# run_check: --check with what a run writes asked for; prints the exit code.
run_check() {
  local code=0
  (cd "$own" && "$binary" /Aareas.bbs /EREPORT --check --log=log/check.log --lock-file=check.lck) \
    >"$own/log/check.out" 2>"$own/log/check.err" || code=$?
  echo "$code"
}
# check_lines <would rewrite in LINUX.ENG> <in RETRO>
check_lines() {
  printf 'BAD\tmsg\t%s\t1\t0\t0\n' "$own/msg/bad"
  printf 'LINUX.ENG\tmsg\t%s\t1\t1\t%s\n' "$own/msg/linux.eng" "$1"
  printf 'RETRO\tjam\t%s\t-\t1\t%s\n' "$own/jam/retro" "$2"
  printf 'TYPO\tmissing\t%s\t-\t-\t-\n' "$own/msg/linx.eng"
  printf 'PASS\tpassthrough\t%s\t-\t-\t-\n' "$own/PASS"
}
typo="Warning: area TYPO: $own/msg/linx.eng does not exist."

put_messages
before="$(snapshot)"
code="$(run_check)"
[ "$code" = 4 ] || fail "--check exited with $code, not 4:"$'\n'"$(cat "$own/log/check.err")"
[ "$(cat "$own/log/check.out")" = "$(check_lines 1 1)" ] ||
  fail "--check listed:"$'\n'"$(cat "$own/log/check.out")"
[ "$(cat "$own/log/check.err")" = "$typo" ] || fail "--check warned:"$'\n'"$(cat "$own/log/check.err")"
[ "$(snapshot)" = "$before" ] || fail "--check changed a file"
[ ! -e "$own/check.lck" ] && [ ! -e "$own/log/check.log" ] && [ ! -e "$own/REPORT" ] ||
  fail "--check wrote its lock file, log or report"

# After a run the same areas need nothing more: the next run's work is seen done.
run_own
code="$(run_check)"
[ "$code" = 4 ] || fail "--check after the run exited with $code"
[ "$(cat "$own/log/check.out")" = "$(check_lines 0 0)" ] ||
  fail "--check after the run listed:"$'\n'"$(cat "$own/log/check.out")"

echo "$check: ok"
