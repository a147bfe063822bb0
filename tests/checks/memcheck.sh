#!/usr/bin/env bash
# Runs the release binary ($BUILD/vornikal) under valgrind's memcheck on a
# small base: a whole run with a toss log, a report file, the sysop fix and
# an ORIGIN file, and a run that ends in a fatal error with the toss list
# held. Any invalid access or definite/indirect leak fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=tests/checks/require.bash
. tests/checks/require.bash
require memcheck valgrind has valgrind
build=${BUILD:-build}
[[ "$build" = /* ]] || build="$(pwd)/$build"
binary="$build/vornikal"

[ -x "$binary" ] || { echo "memcheck: no program at $binary" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vornikal-memcheck.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/interop/stored_message.sh
. tests/interop/stored_message.sh
# message FILE TO ORIG_NET ORIG_NODE TEXT (CR line ends, NUL added)
message() { stored_message "Some One" "$2" Test "$3" "$4" 0 0 0 "$5" >"$1"; }

mkdir -p "$work/echo/a" "$work/echo/b"
printf 'NODE 2:270/17\r\nAKA 2:270/18\r\nORIGIN 2:270/17\r\n' >"$work/CONFIG.ZEZ"
printf 'Memcheck BBS ! Jane Sysop\r\n; areas\r\n%s\\echo\\a LOCAL\r\n%s/echo/b TECH\r\n%s/echo/c GONE\r\n' \
  "$work" "$work" "$work" >"$work/AREAS.BBS"
printf "LOCAL\\r\\nTECH\\r\\nGONE\\r\\n" >"$work/TOSS.LOG"
printf 'Area A text\r\n' >"$work/echo/a/ORIGIN.001"
tail=' * Origin: Old (2:270/17)\rSEEN-BY: 270/17 18\r\x01PATH: 270/17\r'
high_water_message 1 >"$work/echo/a/1.MSG"
message "$work/echo/a/2.MSG" "Sysop" 270 17 "Hello.\r--- Opus 1.03b\r$tail"
message "$work/echo/a/3.MSG" "All" 100 1 "Far.\r--- Other\r * Origin: Far (1:100/1)\r"
message "$work/echo/b/2.msg" "All" 270 18 "Bare.\r---\r * Origin: x (2:270/18)\rSEEN-BY: 1/1"
before=$(cksum <"$work/echo/a/2.MSG")

vg=(valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect)
status=0
(cd "$work" && "${vg[@]}" "$binary" /S /FTOSS.LOG /EREPORT.TXT >"$work/out.txt" 2>"$work/err.txt") ||
  status=$?
if [ $status -ne 0 ] || [ "$(cksum <"$work/echo/a/2.MSG")" = "$before" ] ||
   ! grep -q 'Area A text' "$work/echo/a/2.MSG" ||
   [ "$(cat "$work/REPORT.TXT")" != $'LOCAL\r\nTECH\r' ]; then
  echo "memcheck: whole run failed (exit $status)" >&2
  cat "$work/err.txt" >&2
  exit 1
fi

printf '; only a comment\r\n' >"$work/AREAS.BBS"
status=0
(cd "$work" && "${vg[@]}" "$binary" /FTOSS.LOG /Q >/dev/null 2>"$work/err.txt") || status=$?
if [ $status -ne 253 ]; then
  echo "memcheck: fatal run ended with $status, not 253" >&2
  cat "$work/err.txt" >&2
  exit 1
fi
echo "memcheck: no invalid access, no leak"
