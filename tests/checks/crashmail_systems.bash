# shellcheck shell=bash
# Sourced by the crashmail checks, after they set `root`, `check` (their name
# in messages) and `bad_dir` (where a system keeps its BAD area, below the
# system's directory): the binary and its version, the rule for a missing
# crashmail, the work directory, and what running crashmail and vornikal
# takes.
binary="${BUILD:-build}/vornikal"
case "$binary" in /*) ;; *) binary="$root/$binary" ;; esac
# shellcheck source=tests/interop/stored_message.sh
. "$root/tests/interop/stored_message.sh"
# shellcheck source=tests/checks/require.bash
. "$root/tests/checks/require.bash"

fail() { echo "$check: $*" >&2; exit 1; }
require "$check" crashmail has crashmail crashwrite
[ -x "$binary" ] || fail "no binary at $binary"
# The version the new tear lines name: ctest passes the build's; run by
# hand, the binary says it.
version="${VORNIKAL_VERSION:-$("$binary" --version | sed -n 's/^vornikal //p')}"
[ -n "$version" ] || fail "no version from $binary --version"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# write_prefs DIR OWN_ADDRESS LINK_ADDRESS KIND PATH [LINE]: DIR's crashmail
# configuration, with the echo area TESTECHO (KIND JAM or MSG, at PATH), the
# BAD area and LINE (a keyword) among the settings.
write_prefs() {
  local dir="$1" extra=""
  [ -z "${6:-}" ] || extra=$'\n'"$6"
  cat >"$dir/crashmail.prefs" <<EOF
SYSOP "Test Sysop"
LOGFILE "$dir/log/crashmail.log"
LOGLEVEL 3
DUPEFILE "$dir/log/dupes" 200
DUPEMODE BAD
DEFAULTZONE 2
INBOUND "$dir/in"
OUTBOUND "$dir/out"
TEMPDIR "$dir/tmp"
CREATEPKTDIR "$dir/tmp"
PACKETDIR "$dir/out"
STATSFILE "$dir/log/stats"
IMPORTSEENBY$extra
AKA $2.0
NODE $3.0 "" ""
AREA "BAD" $2.0 MSG "$dir/$bad_dir"
AREA "TESTECHO" $2.0 $4 "$5"
EXPORT %$3.0
EOF
}

# run_crashmail DIR ARGS...: runs crashmail on DIR's configuration and fails
# on any error it logs and on any message it puts into BAD.
run_crashmail() {
  local dir="$1"
  shift
  crashmail SETTINGS "$dir/crashmail.prefs" "$@" >"$dir/log/last.out" 2>&1 ||
    fail "crashmail $* failed:"$'\n'"$(cat "$dir/log/last.out")"
  if grep -q '^!' "$dir/log/crashmail.log"; then
    fail "crashmail $* reported errors:"$'\n'"$(grep '^!' "$dir/log/crashmail.log")"
  fi
  if [ -n "$(ls -A "$dir/$bad_dir")" ]; then
    fail "crashmail $* put messages into BAD: $(ls "$dir/$bad_dir")"
  fi
}

# uplink_posts SUBJECT MSGID TEXT [KLUDGES]: echomail from the uplink
# arrives in $own/in; KLUDGES (kludge lines, CR ended) come before TEXT.
# crashwrite's own MSGID counts seconds, and two posts in one second would be
# dupes, so each post brings its own.
uplink_posts() {
  local spool="$work/spool-$1"
  mkdir -p "$spool"
  printf '\001MSGID: 2:250/2 %s\r%b%b' "$2" "${4:-}" "$3" >"$spool/text"
  crashwrite DIR "$spool" FROMNAME "Far Away" FROMADDR 2:250/2 TONAME All \
    TOADDR 2:250/1 SUBJECT "$1" AREA TESTECHO ORIGIN "The Uplink" \
    TEXT "$spool/text" NOMSGID >/dev/null || fail "crashwrite failed"
  # crashmail tosses only packets with the names it gives them itself
  mv "$spool"/*.pkt "$own/in/"
}

# vornikal_with_drive_c DIR ARGS...: vornikal with drive C: at DIR, its
# output in $own/log; fails on a non-zero exit or any warning.
vornikal_with_drive_c() {
  local drive="$1"
  shift
  VORNIKAL_DRIVE_C="$drive" "$binary" "$@" \
    >"$own/log/vornikal.out" 2>"$own/log/vornikal.err" ||
    fail "vornikal exited with $?:"$'\n'"$(cat "$own/log/vornikal.err")"
  [ ! -s "$own/log/vornikal.err" ] || fail "vornikal warned: $(cat "$own/log/vornikal.err")"
}
