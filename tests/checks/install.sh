#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts every file where it belongs,
# and the installed binary does its work.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
# shellcheck source=tests/interop/stored_message.sh
. "$root/tests/interop/stored_message.sh"
# shellcheck source=tests/interop/small_base.sh
. "$root/tests/interop/small_base.sh"

fail() { echo "install: $*" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  fail "cmake --install failed:"$'\n'"$(cat "$work/install.log")"

expected="bin/vornikal
share/doc/vornikal/README.md
share/doc/vornikal/changelog.Debian.gz
share/doc/vornikal/copyright
share/lintian/overrides/vornikal
share/man/man1/vornikal.1.gz"
# The sample base is installed as it stands in the tree, less dot files.
if [ -d "$root/examples" ]; then
  diff -r -x '.*' "$root/examples" "$prefix/share/doc/vornikal/examples" >/dev/null ||
    fail "share/doc/vornikal/examples differs from examples/"
  expected+=$'\n'"$(cd "$root" && find examples -type f ! -name '.*' | sed 's|^|share/doc/vornikal/|')"
fi
# Other parts of the build may install more; ours must all be there.
missing="$(comm -23 <(sort <<<"$expected") <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort))"
[ -z "$missing" ] || fail "not installed:"$'\n'"$missing"

[ -x "$prefix/bin/vornikal" ] || fail "bin/vornikal is not executable"
# Stripped as the package is: no symbol table left.
! readelf -S "$prefix/bin/vornikal" | grep -q '\.symtab' || fail "bin/vornikal is not stripped"
cmp -s "$prefix/share/doc/vornikal/copyright" "$build/doc/copyright" ||
  fail "the installed copyright file is not the build's"
cmp -s <(gzip -dc "$prefix/share/man/man1/vornikal.1.gz") "$root/docs/vornikal.1" ||
  fail "the installed man page is not docs/vornikal.1"
if command -v man >/dev/null; then
  [ "$(MANPATH="$prefix/share/man" man -w vornikal)" = "$prefix/share/man/man1/vornikal.1.gz" ] ||
    fail "man does not find the page under the prefix"
fi

make_small_base "$work/base"
run_small_base "$prefix/bin/vornikal" "$work/base" || fail "installed binary"
check_small_base "$work/base" || fail "installed binary left a wrong base"
echo "install: ok ($(cd "$prefix" && find . -type f | wc -l) files under the prefix)"
