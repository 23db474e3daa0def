#!/usr/bin/env bash
# Configures a build folder quietly: cmake's output is kept in BUILD_DIR/configure.log and shown only
# when it fails, with the usual cure. Usage: scripts/configure.sh BUILD_DIR [cmake options...]
set -uo pipefail
dir=$1
shift
mkdir -p "$dir"
resolve() { readlink -f "$(command -v "$1" || echo "$1")"; }
# A folder configured with another compiler starts afresh: cmake would drop its cache itself, and with it
# every option given here.
for arg in "$@"; do
  case $arg in
    -DCMAKE_CXX_COMPILER=*)
      had=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt" 2>/dev/null)
      if [ -n "$had" ] && [ "$(resolve "$had")" != "$(resolve "${arg#*=}")" ]; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
      fi
      ;;
  esac
done
if ! cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log" >&2
  echo "configure: cmake failed (output above, also in $dir/configure.log)." \
    "A missing package is the usual cause: run 'make deps', then try again." >&2
  exit 1
fi
