#!/usr/bin/env bash
# The Debian package: control fields, exactly the files a sysop needs with
# sane modes, a binary that works from an extracted copy, and no error from
# lintian.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
# shellcheck source=tests/interop/stored_message.sh
. "$root/tests/interop/stored_message.sh"
# shellcheck source=tests/interop/small_base.sh
. "$root/tests/interop/small_base.sh"

fail() { echo "package: $*" >&2; exit 1; }
# shellcheck source=tests/checks/require.bash
. "$root/tests/checks/require.bash"
require package dpkg-dev has dpkg-shlibdeps
require package lintian has lintian

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Into a directory of its own, so that the build tree keeps no stale package.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed:"$'\n'"$(cat "$work/cpack.log")"
arch="$(dpkg --print-architecture)"
deb="$work/out/vornikal_3.7a-1_$arch.deb"
[ -f "$deb" ] || fail "no $deb:"$'\n'"$(ls "$work/out")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vornikal ] || fail "Package: $(field Package)"
[ "$(field Version)" = 3.7a-1 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = net ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Homepage)" =~ ^https?://[^\ ]+$ ]] || fail "Homepage: $(field Homepage)"
[[ "$(field Depends)" == *"libc6 (>= "* ]] || fail "Depends not computed: $(field Depends)"
summary="FidoNet echomail tear and origin line post-processor"
long="$(field Description | tail -n +2)"
[ "$(field Description | head -n 1)" = "$summary" ] || fail "Description: $(field Description)"
# The long description: several lines, each one blank in, the summary not
# repeated.
if [ "$(wc -l <<<"$long")" -le 2 ] || grep -qv '^ [^ ]' <<<"$long" || grep -qF "$summary" <<<"$long"; then
  fail "long description:"$'\n'"$long"
fi
# 3.7a is the release after 3.7; a package of it must upgrade 3.7 and be
# upgraded by 3.7b and 3.8.
for later in 3.7b-1 3.8-1; do
  dpkg --compare-versions "$(field Version)" lt "$later" || fail "$(field Version) is not below $later"
done
dpkg --compare-versions "$(field Version)" gt 3.7-1 || fail "$(field Version) is not above 3.7-1"

# Modes, owners and names of every file in the package.
listing="$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort -k3)"
expected="-rwxr-xr-x root/root ./usr/bin/vornikal
-rw-r--r-- root/root ./usr/share/doc/vornikal/README.md
-rw-r--r-- root/root ./usr/share/doc/vornikal/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/vornikal/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/vornikal
-rw-r--r-- root/root ./usr/share/man/man1/vornikal.1.gz"
if [ -d "$root/examples" ]; then
  expected+=$'\n'"$(cd "$root" && find examples -type f ! -name '.*' | sed 's|^|-rw-r--r-- root/root ./usr/share/doc/vornikal/|')"
fi
expected="$(sort -k3 <<<"$expected")"
[ "$listing" = "$expected" ] ||
  fail "contents differ:"$'\n'"$(diff <(echo "$expected") <(echo "$listing") || true)"

# Errors fail; a warning is counted on the closing line.
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian:"$'\n'"$(cat "$work/lintian.log")"
lintian_warnings=$(grep -c '^W: ' "$work/lintian.log" || true)

dpkg-deb -x "$deb" "$work/root"
cmp -s <(gzip -dc "$work/root/usr/share/man/man1/vornikal.1.gz") "$root/docs/vornikal.1" ||
  fail "the packaged man page is not docs/vornikal.1"
make_small_base "$work/base"
run_small_base "$work/root/usr/bin/vornikal" "$work/base" || fail "packaged binary"
check_small_base "$work/base" || fail "packaged binary left a wrong base"
echo "package: ok ($(basename "$deb"), Depends: $(field Depends); lintian: no error, $lintian_warnings warnings)"
