#!/usr/bin/env bash
# qmtool split of the real hyperlinked manuals in the corpus (pdf/real) against qpdf --split-pages in
# the same run: wall and CPU time of each and their ratio, time per page, the bytes of each one-page
# file against qpdf's (the largest ratio and the whole), object counts of sampled pages, and checks
# of every file we wrote: qpdf --check passes and it holds one page dictionary.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
command -v qpdf >/dev/null || { echo "split_real: qpdf not installed, skipped"; exit 0; }
[ -x "$qmtool" ] || { echo "split_real: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf/real" ] || { echo "split_real: no pdf/real in $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command and prints "wall cpu" in seconds (cpu = user + system).
timed() {
  /usr/bin/time -o "$work/time" -f "%e %U %S" "$@" >/dev/null 2>&1
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$work/time"
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }
objects() { qpdf --show-xref "$1" 2>/dev/null | grep -c -v '^0/0: free' || true; }

# A manual as long as the longest met in use, made with qpdf from one of them: its links stay.
long="$corpus/pdf/real/debian-lilypond-internals.pdf"
[ -f "$long" ] && bench_pages 2415 "$long" "$work/lilypond-2415.pdf"

status=0
files=${SPLIT_REAL_FILES:-"debian-lilypond-internals.pdf debian-texlive-pgfmanual.pdf debian-reference-en.pdf debian-gnu-standards.pdf $work/lilypond-2415.pdf"}
for name in $files; do
  src="$corpus/pdf/real/$name"
  [ "${name:0:1}" = / ] && src=$name && name=$(basename "$name")
  [ -f "$src" ] || continue
  pages=$(qpdf --show-npages "$src")
  rm -rf "$work/ours" "$work/theirs"
  mkdir -p "$work/ours" "$work/theirs"
  read -r our_wall our_cpu < <(timed "$qmtool" split "$src" "$work/ours")
  read -r their_wall their_cpu < <(timed qpdf --split-pages "$src" "$work/theirs/page-%d.pdf")
  echo "$name ($pages pages): qmtool ${our_wall}s (cpu ${our_cpu}s), qpdf ${their_wall}s (cpu ${their_cpu}s)," \
    "ratio wall $(ratio "$our_wall" "$their_wall") cpu $(ratio "$our_cpu" "$their_cpu")," \
    "per page $(echo "scale=2; 1000 * $our_wall / $pages" | bc -l) ms (cpu $(echo "scale=2; 1000 * $our_cpu / $pages" | bc -l) ms)"
  # Pair our page-00001.pdf with qpdf's page-1.pdf (qpdf pads to the width of the page count).
  width=${#pages}
  worst=0 worst_page=0 ours_total=0 theirs_total=0 bad=0
  for i in $(seq 1 "$pages"); do
    ours=$(printf '%s/ours/page-%05d.pdf' "$work" "$i")
    theirs=$(printf "%s/theirs/page-%0${width}d.pdf" "$work" "$i")
    a=$(stat -c %s "$ours") b=$(stat -c %s "$theirs")
    ours_total=$((ours_total + a)) theirs_total=$((theirs_total + b))
    if [ $((a * 1000 / b)) -gt "$worst" ]; then worst=$((a * 1000 / b)) worst_page=$i; fi
    n=$({ grep -aoE '/Type */Page([^s]|$)' "$ours" || true; } | wc -l)
    [ "$n" = 1 ] || { echo "  page $i: $n page dictionaries"; bad=1; }
  done
  echo "  bytes: qmtool $ours_total, qpdf $theirs_total (ratio $(ratio "$ours_total" "$theirs_total"));" \
    "largest one-page ratio $(echo "scale=3; $worst / 1000" | bc -l) (page $worst_page)"
  for i in 1 $((pages / 2)) "$pages"; do
    echo "  objects of page $i: qmtool $(objects "$(printf '%s/ours/page-%05d.pdf' "$work" "$i")")," \
      "qpdf $(objects "$(printf "%s/theirs/page-%0${width}d.pdf" "$work" "$i")")"
  done
  failed=$(find "$work/ours" -name '*.pdf' -print0 |
    xargs -0 -P 3 -n 1 sh -c 'timeout 120 qpdf --check "$0" >/dev/null 2>&1 || echo "$0"' | wc -l)
  echo "  qpdf --check: $failed of $pages files fail"
  [ "$failed" = 0 ] && [ "$bad" = 0 ] || status=1
done
exit $status
