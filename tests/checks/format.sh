#!/usr/bin/env bash
# Every C++ source in the tree is laid out as .clang-format says.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=tests/checks/require.bash
. "$root/tests/checks/require.bash"
require format clang-format has clang-format

cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "format: ${#sources[@]} files as .clang-format lays them out"
