#!/usr/bin/env bash
# The man page renders without a single warning, carries the binary's
# version (as the README does), and documents every option letter of the
# usage text.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
page="$root/docs/vornikal.1"
binary="${BUILD:-build}/vornikal"
case "$binary" in /*) ;; *) binary="$root/$binary" ;; esac

fail() { echo "manpage: $*" >&2; exit 1; }
# shellcheck source=tests/checks/require.bash
. "$root/tests/checks/require.bash"
require manpage groff-base has groff

# groff exits 0 even when it warns, so any text on stderr is the failure.
warnings="$(groff -t -man -ww -z "$page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "groff warnings:"$'\n'"$warnings"

[ -x "$binary" ] || fail "no binary at $binary"
banner="$("$binary" '?' | head -n 1)"
version="$(sed -n 's/^VORNIKAL \([^ ]*\) .*/\1/p' <<<"$banner")"
[ -n "$version" ] || fail "no version in banner: $banner"
grep -q "^\.TH VORNIKAL 1 .*\"vornikal $version\"" "$page" ||
  fail "the .TH line does not name version $version"
# Where the man page and the README quote the program (the --version line,
# the tear line's signature, the package's name) they name the same version.
readme="$root/README.md"
quoted='[0-9][0-9a-z.]*[0-9a-z]'
others="$({ grep -noE "[Vv]ornikal $quoted" "$page" | sed 's/^/vornikal.1:/'
  grep -noE "Vornikal $quoted|\`vornikal $quoted\`|vornikal_$quoted-" "$readme" | sed 's/^/README.md:/'
} | grep -vE "[ _]${version//./\\.}[\`-]?\$" || true)"
[ -z "$others" ] || fail "texts that name another version than $version:"$'\n'"$others"

# Every letter the usage text offers has its own entry under OPTIONS.
usage="$("$binary" '?' | sed -n '4,5p')"
letters="$(grep -o '/[A-Z#]\|\[T' <<<"$usage" | tr -d '/[' | sort -u)"
[ -n "$letters" ] || fail "no option letters in the usage text"
for letter in $letters Q; do
  grep -q "^\.B[IR]\? /$letter" "$page" || fail "option /$letter is not documented"
done
# Every long option and exit code of --help is in the man page and the README.
help="$("$binary" --help)"
longs="$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)"
[ -n "$longs" ] || fail "no long options in the --help text"
for option in $longs; do
  grep -q -- "^\.B[IR]\? .*${option//-/\\\\-}" "$page" || fail "long option $option is not in the man page"
  grep -q -- "\`$option" "$readme" || fail "long option $option is not in the README"
done
codes="$(sed -n 's/^  \([0-9][0-9]*\)  *.*/\1/p' <<<"$help")"
[ -n "$codes" ] || fail "no exit codes in the --help text"
for code in $codes; do
  grep -q "^$code	" "$page" || fail "exit code $code is not in the man page"
  grep -q "^| $code |" "$readme" || fail "exit code $code is not in the README"
done
echo "manpage: ok (version $version, options $(tr -d '\n' <<<"$letters")Q)"
