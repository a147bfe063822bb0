#!/usr/bin/env bash
# The distribution's way: dpkg-buildpackage on a clean clone of HEAD builds a
# package with the same control fields as the CPack one, the binary, the man
# page and the examples, and lintian finds no error and no warning. The
# shipped examples then run from the extracted package: the demo with the
# packaged program, the tossing script with stand-ins for crashmail and
# vornikal. Uncommitted changes are not in the clone: commit them first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fail() { echo "debian-package: $*" >&2; exit 1; }
# shellcheck source=tests/checks/require.bash
. "$here/require.bash"
require debian-package git has git
if ! root="$(git -C "$here" rev-parse --show-toplevel 2>/dev/null)"; then
  echo "debian-package: skipped, the source tree is not a git clone"
  exit 77
fi
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }
require debian-package dpkg-dev has dpkg-buildpackage
require debian-package debhelper has dh
require debian-package build-essential installed build-essential
require debian-package lintian has lintian
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
# shellcheck source=tests/interop/stored_message.sh
. "$root/tests/interop/stored_message.sh"
# shellcheck source=tests/interop/small_base.sh
. "$root/tests/interop/small_base.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git clone --quiet "$root" "$work/src"
# The packages land beside the source directory, in $work.
(cd "$work/src" && DEB_BUILD_OPTIONS="parallel=${JOBS:-4}" dpkg-buildpackage -us -uc -b) \
  >"$work/build.log" 2>&1 || fail "dpkg-buildpackage failed:"$'\n'"$(tail -n 40 "$work/build.log")"
# A packager's compiler may warn where ours does not: no -Werror of our own.
! grep -qE -- '-Werror( |$)' "$work/build.log" || fail "the package build turns warnings into errors"

arch="$(dpkg --print-architecture)"
version="$(dpkg-parsechangelog -l "$work/src/debian/changelog" -S Version)"
[ -z "${VORNIKAL_VERSION:-}" ] || [ "$version" = "$VORNIKAL_VERSION-1" ] ||
  fail "debian/changelog has $version, the program is $VORNIKAL_VERSION"
deb="$work/vornikal_${version}_$arch.deb"
changes="$work/vornikal_${version}_$arch.changes"
if [ ! -f "$deb" ] || [ ! -f "$changes" ]; then
  fail "no $(basename "$deb") or .changes:"$'\n'"$(ls "$work")"
fi

# The same fields as the CPack package, read from the build's CPack
# configuration (which `make package` uses).
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vornikal ] || fail "Package: $(field Package)"
[[ "$(field Depends)" == *"libc6 (>= "* ]] || fail "Depends not computed: $(field Depends)"
if [ -f "$build/CPackConfig.cmake" ]; then
  cat >"$work/fields.cmake" <<EOF
include("$build/CPackConfig.cmake")
foreach(v SECTION PRIORITY MAINTAINER HOMEPAGE)
  message("\${v}=\${CPACK_DEBIAN_PACKAGE_\${v}}")
endforeach()
string(REPLACE "\n" " " long "\${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
message("DESCRIPTION=\${CPACK_PACKAGE_DESCRIPTION_SUMMARY} \${long}")
EOF
  declare -A cpack
  while IFS='=' read -r key value; do cpack[$key]=$value; done < <(cmake -P "$work/fields.cmake" 2>&1)
  for key in Section Priority Maintainer Homepage; do
    [ "$(field "$key")" = "${cpack[${key^^}]}" ] ||
      fail "$key: $(field "$key"), the CPack package has ${cpack[${key^^}]}"
  done
  description="$(field Description | sed 's/^ //' | tr '\n' ' ' | sed 's/ $//')"
  [ "$description" = "${cpack[DESCRIPTION]}" ] ||
    fail "Description differs from the CPack package's:"$'\n'"$description"$'\n'"${cpack[DESCRIPTION]}"
fi

listing="$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort -k3)"
expected="-rwxr-xr-x root/root ./usr/bin/vornikal
-rw-r--r-- root/root ./usr/share/doc/vornikal/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/vornikal/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/vornikal/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/vornikal
-rw-r--r-- root/root ./usr/share/man/man1/vornikal.1.gz"
expected+=$'\n'"$(git -C "$work/src" ls-files examples | grep -v '/\.[^/]*$' |
  sed 's|^|-rw-r--r-- root/root ./usr/share/doc/vornikal/|')"
expected="$(sort -k3 <<<"$expected")"
[ "$listing" = "$expected" ] ||
  fail "contents differ:"$'\n'"$(diff <(echo "$expected") <(echo "$listing") || true)"

if ! lintian --fail-on error,warning "$changes" >"$work/lintian.log" 2>&1 ||
  grep -q '^[EW]: ' "$work/lintian.log"; then
  fail "lintian:"$'\n'"$(cat "$work/lintian.log")"
fi

dpkg-deb -x "$deb" "$work/root"
doc="$work/root/usr/share/doc/vornikal"
cmp -s <(gzip -dc "$work/root/usr/share/man/man1/vornikal.1.gz") "$work/src/docs/vornikal.1" ||
  fail "the packaged man page is not docs/vornikal.1"
# debian/copyright is written by hand; CMake writes its own from LICENSE.
if [ -f "$build/doc/copyright" ]; then
  cmp -s "$doc/copyright" "$build/doc/copyright" ||
    fail "debian/copyright does not match LICENSE:"$'\n'"$(diff "$build/doc/copyright" "$doc/copyright" || true)"
fi
make_small_base "$work/base"
run_small_base "$work/root/usr/bin/vornikal" "$work/base" || fail "packaged binary"
check_small_base "$work/base" || fail "packaged binary left a wrong base"

# The demo, from where it is installed, runs the vornikal on the PATH.
PATH="$work/root/usr/bin:$PATH" bash "$doc/examples/demo.sh" >"$work/demo.log" 2>&1 ||
  fail "the installed demo:"$'\n'"$(cat "$work/demo.log")"
grep -q 'general/3.msg  *rewritten' "$work/demo.log" ||
  fail "the installed demo rewrote nothing:"$'\n'"$(cat "$work/demo.log")"

# The tossing script, with stand-ins that record each step and whether the
# shared lock was held by the script around it. vornikal takes the lock
# itself, so the script must not hold it then.
stubs="$work/stubs"
mkdir -p "$stubs" "$work/fido"
cat >"$stubs/crashmail" <<'EOF'
#!/bin/sh
if flock -n "$FIDO_LOCK" true; then held=unlocked; else held=locked; fi
echo "crashmail $* $held" >>"$CALLS"
EOF
cat >"$stubs/vornikal" <<'EOF'
#!/bin/sh
if flock -n "$FIDO_LOCK" true; then held=unlocked; else held=locked; fi
echo "vornikal $* $held" >>"$CALLS"
exit "$VORNIKAL_STATUS"
EOF
chmod 755 "$stubs/crashmail" "$stubs/vornikal"
export FIDO_DIR="$work/fido" FIDO_LOCK="$work/fido.lock" FIDO_LOG="$work/vornikal.log" \
  CALLS="$work/calls" LOCK_WAIT=0
prefs="SETTINGS $work/fido/crashmail.prefs"
vornikal_call="vornikal /Q --lock-file=$FIDO_LOCK --lock-wait=0 --log=$FIDO_LOG unlocked"
toss="crashmail $prefs TOSS locked"
scan="crashmail $prefs SCAN locked"
# vornikal's exit code | the script's | the steps that ran
cases="0|0|$toss;$vornikal_call;$scan
3|3|$toss;$vornikal_call
4|4|$toss;$vornikal_call;$scan
249|249|$toss;$vornikal_call
2|2|$toss;$vornikal_call
254|254|$toss;$vornikal_call"
while IFS='|' read -r vstatus want steps; do
  rm -f "$CALLS"
  got=0
  PATH="$stubs:$PATH" VORNIKAL_STATUS=$vstatus sh "$doc/examples/fido-toss" 2>/dev/null || got=$?
  [ "$got" = "$want" ] || fail "fido-toss, vornikal exit $vstatus: exit code $got, not $want"
  [ "$(cat "$CALLS")" = "$(tr ';' '\n' <<<"$steps")" ] ||
    fail "fido-toss, vornikal exit $vstatus, ran:"$'\n'"$(cat "$CALLS")"$'\n'"not:"$'\n'"$(tr ';' '\n' <<<"$steps")"
done <<<"$cases"
# A lock that another process holds stops the script before the toss.
rm -f "$CALLS"
got=0
flock "$FIDO_LOCK" env PATH="$stubs:$PATH" VORNIKAL_STATUS=0 sh "$doc/examples/fido-toss" 2>/dev/null || got=$?
if [ "$got" != 249 ] || [ -e "$CALLS" ]; then
  fail "fido-toss under a held lock: exit code $got, ran $(cat "$CALLS" 2>/dev/null)"
fi

echo "debian-package: ok ($(basename "$deb"), lintian: no error, no warning; examples run)"
