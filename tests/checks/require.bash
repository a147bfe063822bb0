# shellcheck shell=bash
# Sourced by the checks in this directory: the one rule for a missing tool.
# require NAME PACKAGE COMMAND...: COMMAND (a probe) must succeed. When it
# fails, the check NAME fails under CI=true, and elsewhere is skipped (exit
# code 77, which ctest shows as skipped) naming the Debian PACKAGE to install.
require() {
  local name=$1 package=$2
  shift 2
  "$@" >/dev/null 2>&1 && return 0
  if [ "${CI:-}" = true ]; then
    echo "$name: failed, $package is not installed (apt-get install $package)" >&2
    exit 1
  fi
  echo "$name: skipped, $package is not installed (apt-get install $package)"
  exit 77
}

# has COMMAND...: every COMMAND is on the PATH.
has() {
  local c
  for c in "$@"; do command -v "$c" >/dev/null || return 1; done
}
