#!/usr/bin/env bash
# The layers of src/, lowest first: a file may include its own layer's files
# and those of layers below it, never one above. No include circle anywhere.
# Unit tests (*_test.cpp, *_test_setup.h) sit beside the code but belong to
# no layer: they may reach any part of the program.
set -euo pipefail
layers=(platform config message driver)

src=${1:-$(dirname "$0")/../../src}
cd "$src"
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for dir in */; do
  dir=${dir%/}
  if [ "$(rank "$dir")" -lt 0 ]; then
    echo "src/$dir is in no layer: name it in ${BASH_SOURCE[0]}"
    status=1
  fi
done
while IFS= read -r -d '' file; do
  case $file in *_test.cpp | *_test_setup.h) continue ;; esac
  from=${file%%/*}
  from_rank=$(rank "$from")
  while IFS= read -r included; do
    to=${included%%/*}
    to_rank=$(rank "$to")
    if [ "$to_rank" -gt "$from_rank" ]; then
      echo "src/$file includes $included: layer $from may not include layer $to"
      status=1
    fi
    echo "${file%.*} ${included%.*}" >>"$edges"
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort | tr '\n' '\0')

# A file and its header are one unit; a circle between units is a fault.
if ! tsort "$edges" >/dev/null 2>"$edges.err"; then
  echo "include circle:"
  cat "$edges.err"
  status=1
fi
rm -f "$edges.err"
[ "$status" -eq 0 ] && echo "layers: ${layers[*]}: no file includes a higher layer, no include circle"
exit "$status"
