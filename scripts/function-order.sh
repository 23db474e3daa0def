#!/usr/bin/env bash
# Writes tools/qmtool/function-order.txt, the functions qmtool runs on its short roads (start-up,
# corpus pictures made pages, small pictures converted), most shared first. The release link lays
# them out first in the program, one after another: the kernel maps a program's pages in blocks
# around each page a run touches, so code spread over the whole program costs a short run megabytes
# of memory and page faults, and the same code side by side a few hundred kilobytes. A function
# missing from the list (new or renamed since) still runs, only from where the linker puts it: run
# this again when bench/image_pages.sh shows qmtool's peak growing.
# Usage: scripts/function-order.sh RELEASE_BUILD_DIR (needs valgrind and the corpus).
set -euo pipefail
export LC_ALL=C
build=${1:?usage: scripts/function-order.sh RELEASE_BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
qm="$build/tools/qmtool/qmtool"
corpus=${QM_CORPUS_DIR:-$root/../shared/corpus}
command -v valgrind >/dev/null || { echo "function-order: valgrind is not installed" >&2; exit 1; }
[ -x "$qm" ] || { echo "function-order: $qm missing" >&2; exit 1; }
[ -d "$corpus/img" ] || { echo "function-order: no corpus at $corpus" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One callgrind run: the names of the functions it entered, one a line.
run() {
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg" "$qm" "$@" >/dev/null 2>&1 || true
  sed -nE 's/^c?fn=\([0-9]+\) (.*)$/\1/p' "$work/cg" | sort -u >"$work/run.$RANDOM$RANDOM"
}

run  # start-up and the usage text
# Every TIFF, and the first few of the other kinds (their roads differ little from file to file).
for f in "$corpus"/img/tiff/*; do run imagepage "$work/out.pdf" "$f"; done
for kind in jpeg png bmp; do
  for f in $(find "$corpus/img/$kind" -type f | sort | head -8); do run imagepage "$work/out.pdf" "$f"; done
done
# Small pictures converted (bench/jpeg_files.sh), where start-up counts most: JPEG to BMP and back.
for f in $(find "$corpus/img/jpeg" -name '*.jpg' -size -600k | sort | head -6); do
  run imgconv "$f" "$work/pic.bmp"
  run imgconv "$work/pic.bmp" "$work/pic.jpg" --quality 90
done

# Functions the program defines, by the number of runs that entered them, then by name.
nm --defined-only "$qm" | awk '$2 ~ /^[tTwWi]$/ { print $3 }' | sort -u >"$work/defined"
cat "$work"/run.* | sort | uniq -c | awk '{ print $1, $2 }' | sort -k2,2 |
  join -1 2 -2 1 -o 1.1,1.2 - "$work/defined" | sort -k1,1nr -k2,2 | awk '{ print $2 }' \
  >"$root/tools/qmtool/function-order.txt"
echo "function-order: $(wc -l <"$root/tools/qmtool/function-order.txt") functions"
