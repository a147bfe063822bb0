#!/usr/bin/env bash
# The Windows build: cross-built with MinGW-w64, statically linked (it
# imports system DLLs only), the demo under wine byte for byte the native
# demo, the unit tests built for Windows and run under wine, the whole-run
# tests run again with the .exe, and the zip.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
fail() { echo "windows: $*" >&2; exit 1; }
# shellcheck source=tests/checks/require.bash
. "$root/tests/checks/require.bash"
require windows g++-mingw-w64-x86-64-posix has x86_64-w64-mingw32-g++-posix
require windows wine has wine
require windows googletest test -f /usr/src/googletest/CMakeLists.txt
jobs="$(nproc 2>/dev/null || echo 2)"

# Kept in the build tree, so that the next check builds only what changed.
win="$build/windows"
# The prefix the unit tests' emulator (scripts/wine-run) uses too.
export WINEPREFIX="$win/wine" WINEDEBUG=-all
mkdir -p "$win"
log="$win/check.log"
: >"$log"
cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DVORNIKAL_WERROR=ON >>"$log" 2>&1 &&
  cmake --build "$win" -j "$jobs" >>"$log" 2>&1 || fail "the Windows build failed:"$'\n'"$(tail -30 "$log")"
exe="$win/vornikal.exe"

# Nothing but the system's own DLLs: the .exe starts with nothing beside it.
imports="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort | tr '\n' ' ')"
for dll in $imports; do
  case "${dll^^}" in KERNEL32.DLL | MSVCRT.DLL | SHELL32.DLL) ;; *) fail "the .exe imports $dll" ;; esac
done

# wine's server, started once and detached: one that a test starts keeps
# ctest's output pipe open, and each run then waits for it.
"$root/scripts/start-wine" "$WINEPREFIX" || fail "wine cannot start"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
runner="$win/vornikal-under-wine"
printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$exe" >"$runner"
chmod +x "$runner"
started="$(date +%s%N)"
for _ in 1 2 3 4 5; do "$runner" --version >/dev/null; done
echo "windows: startup under wine $((($(date +%s%N) - started) / 5000000)) ms a run (--version)"
[ "$("$runner" --version | od -An -c | tr -s ' ')" = " v o r n i k a l 3 . 7 a \n" ] ||
  fail "--version under wine: $("$runner" --version | od -c)"

# The demo, byte for byte, but for its temporary directory's name.
demo() { bash "$root/examples/demo.sh" "$1" 2>&1 | sed 's/vornikal-demo\.[A-Za-z0-9]*/DEMO/g'; }
native_demo="$(demo "$build/vornikal")"
wine_demo="$(demo "$runner")"
[ "$native_demo" = "$wine_demo" ] ||
  fail "the demo under wine differs:"$'\n'"$(diff <(echo "$native_demo") <(echo "$wine_demo"))"

# The unit tests, built for Windows, under wine (ctest's emulator).
if ls "$win"/*_tests.exe >/dev/null 2>&1; then
  ctest --test-dir "$win" -j "$jobs" --output-on-failure >"$win/unit.log" 2>&1 ||
    fail "unit tests under wine:"$'\n'"$(grep -E 'Failed|tests passed' "$win/unit.log" | tail -20)"
  echo "windows: unit tests: $(grep -E 'tests passed' "$win/unit.log")"
fi

# The whole-run tests again, the native test program starting the .exe.
export VORNIKAL_TEST_BINARY="$exe" VORNIKAL_TEST_EMULATOR="$(command -v wine)"
ctest --test-dir "$build" -L e2e -j "$jobs" --output-on-failure >"$win/e2e.log" 2>&1 ||
  fail "whole-run tests under wine:"$'\n'"$(grep -E '\*\*\*Failed|Timeout|tests passed' "$win/e2e.log" | tail -40)"
echo "windows: whole-run tests: $(grep -E 'tests passed' "$win/e2e.log")"
unset VORNIKAL_TEST_BINARY VORNIKAL_TEST_EMULATOR

# The zip holds what a sysop unpacks, with CR LF text files.
zip="$("$root/scripts/windows-zip" "$win")"
listing="$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')"
name="vornikal-$VORNIKAL_VERSION-win64"
[ "$listing" = "$name/ $name/LICENSE.txt $name/README.txt $name/vornikal.exe $name/vornikal.txt " ] ||
  fail "the zip holds: $listing"
echo "windows: ok"
