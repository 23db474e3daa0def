#!/usr/bin/env bash
# Configures a build folder quietly: cmake's output is kept in BUILD_DIR/configure.log and shown only
# when it fails, with the usual cure. Usage: scripts/configure.sh BUILD_DIR [cmake options...]
set -uo pipefail
dir=$1
shift
mkdir -p "$dir"
if ! cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log" >&2
  echo "configure: cmake failed (output above, also in $dir/configure.log)." \
    "A missing package is the usual cause: run 'make deps', then try again." >&2
  exit 1
fi
