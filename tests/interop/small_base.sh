# shellcheck shell=bash
# shellcheck disable=SC2154 # attr_local comes from stored_message.sh
# A one-area message base to try an installed binary on. Source it after
# stored_message.sh.

# make_small_base DIR: areas file, configuration and one area holding a
# high-water mark, an old own message, a new own one and a new foreign one.
make_small_base() {
  mkdir -p "$1/echo"
  printf 'Small Base ! Test Sysop\r\nECHO\\ SMALL\r\n' >"$1/AREAS.BBS"
  printf 'NODE 1:234/5\r\nORIGIN 1:234/5\r\n' >"$1/CONFIG.ZEZ"
  high_water_message 2 >"$1/echo/1.msg"
  stored_message Me All Old 234 5 234 6 "$attr_local" \
    'Old.\r---\r * Origin: Old (1:234/5)\r' >"$1/echo/2.msg"
  stored_message Me All New 234 5 234 6 "$attr_local" \
    'New.\r---\r * Origin: Old (1:234/5)\rSEEN-BY: 234/5\r' >"$1/echo/3.msg"
  stored_message You All Foreign 0 0 0 0 0 \
    'Foreign.\r---\r * Origin: Far (1:234/5)\r' >"$1/echo/4.msg"
  cp -a "$1/echo" "$1/echo.before"
}

# check_small_base DIR: after one run in DIR, only 3.msg is rewritten, and
# exactly; the report names the area. Prints what is wrong and fails.
check_small_base() {
  local f
  for f in 1 2 4; do
    cmp -s "$1/echo/$f.msg" "$1/echo.before/$f.msg" || { echo "$f.msg was changed"; return 1; }
  done
  cmp -s <(message_text "$1/echo/3.msg") \
    <(printf 'New.\r--- Opus 1.03b & Vornikal 3.7a\r\n * Origin: Small Base (1:234/5)\r\nSEEN-BY: 234/5\r\n\0') ||
    { echo "3.msg reads:"; message_text "$1/echo/3.msg" | show_bytes; return 1; }
  [ "$(cat "$1/REPORT.TXT" 2>/dev/null)" = $'SMALL\r' ] ||
    { echo "report file: $(show_bytes <"$1/REPORT.TXT")"; return 1; }
}

# run_small_base BINARY DIR: runs BINARY in DIR as a sysop would.
run_small_base() {
  (cd "$2" && "$1" /Q /EREPORT.TXT >"$2/out.txt" 2>"$2/err.txt") ||
    { echo "exit status $?: $(cat "$2/err.txt")"; return 1; }
}
