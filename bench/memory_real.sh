#!/usr/bin/env bash
# Peak memory of a whole-document load and save (qmtool save IN OUT) against qpdf IN OUT, in the same
# run, on the large files of the corpus (pdf/large) and every real document of pdf/real. For each
# file: its size, the peak resident set of both tools (/usr/bin/time -v) and that peak divided by
# the file size, once as measured and once above the tool's own floor (its peak on a one-page
# file: the program and its libraries, whatever the document). Target: ours at most 3 times the
# file size above the floor.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in qpdf /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "memory_real: $tool not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] || { echo "memory_real: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf" ] || { echo "memory_real: no corpus at $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t real < <(bench_real_files "$corpus")
mapfile -t large < <(find "$corpus/pdf/large" -name '*.pdf' -type f 2>/dev/null | sort)
files=("${large[@]}" "${real[@]}")
[ "${#files[@]}" -gt 0 ] || { echo "memory_real: no files, skipped"; exit 0; }

# The floor: both tools on one page of the last (largest real) file.
qpdf --empty --pages "${files[-1]}" 1 -- "$work/one-page.pdf" 2>/dev/null || true
our_floor=$(peak_kib "$qmtool" save "$work/one-page.pdf" "$work/ours.pdf")
their_floor=$(peak_kib qpdf "$work/one-page.pdf" "$work/theirs.pdf" || true)
echo "memory_real: floor (one page) qmtool $((our_floor / 1024)) MiB, qpdf $((their_floor / 1024)) MiB"

status=0
worst=0
for f in "${files[@]}"; do
  name=$(basename "$f")
  if ! ours=$(peak_kib "$qmtool" save "$f" "$work/ours.pdf") || [ -z "$ours" ] || [ ! -s "$work/ours.pdf" ]; then
    echo "memory_real: qmtool save failed on $name"
    status=1
    continue
  fi
  # qpdf may refuse a damaged file: no reference then, not our failure.
  theirs=$(peak_kib timeout 300 qpdf "$f" "$work/theirs.pdf" || true)
  line=$(python3 - "$name" "$(stat -c %s "$f")" "$ours" "${theirs:-0}" "$our_floor" "$their_floor" <<'PY'
import sys
name, size, ours, theirs, of, tf = sys.argv[1], *map(int, sys.argv[2:])
kib = size / 1024
def r(peak, floor):
    return f"{peak / kib:.2f}x, {max(0, peak - floor) / kib:.2f}x above the floor"
q = f"qpdf {theirs // 1024} MiB ({r(theirs, tf)})" if theirs else "qpdf: no reference"
net = max(0, ours - of) / kib
print(f"memory_real {name} ({size // 1024} KiB): qmtool {ours // 1024} MiB ({r(ours, of)}); {q}|{net:.2f}")
PY
  )
  echo "${line%|*}"
  net=${line##*|}
  if awk -v n="$net" -v w="$worst" 'BEGIN { exit !(n > w) }'; then worst=$net; fi
done
echo "memory_real: largest qmtool peak above the floor: ${worst}x the file size (target 3)"
exit $status
