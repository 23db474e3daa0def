#!/usr/bin/env bash
# qmtool split of a 1,000-page file and of every real document of pdf/real against
# qpdf --split-pages, and 200 one-page files merged two at a time with qmtool merge against one
# qpdf --empty --pages run over the 200 files. Prints each
# time and the ratio ours / qpdf, and the bytes the two-at-a-time merge writes to its temporary
# files against the size of qpdf's one output.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
command -v qpdf >/dev/null || { echo "split_merge: qpdf not installed, skipped"; exit 0; }
[ -x "$qmtool" ] || { echo "split_merge: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf/basic" ] || { echo "split_merge: no corpus at $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source_pdf="$corpus/pdf/basic/pdfjs-tracemonkey.pdf"
bench_pages 1000 "$source_pdf" "$work/pages1000.pdf"

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }

mkdir -p "$work/ours" "$work/theirs"
ours=$(seconds "$qmtool" split "$work/pages1000.pdf" "$work/ours")
theirs=$(seconds qpdf --split-pages "$work/pages1000.pdf" "$work/theirs/page-%d.pdf")
echo "split 1000 pages: qmtool ${ours}s, qpdf ${theirs}s, ratio $(ratio "$ours" "$theirs")"

while IFS= read -r f; do
  rm -rf "$work/real-ours" "$work/real-theirs"
  mkdir -p "$work/real-ours" "$work/real-theirs"
  ours=$(seconds "$qmtool" split "$f" "$work/real-ours")
  theirs=$(seconds qpdf --split-pages "$f" "$work/real-theirs/page-%d.pdf")
  pages=$(find "$work/real-ours" -name '*.pdf' | wc -l)
  [ "$pages" = "$(qpdf --show-npages "$f")" ] || { echo "split_merge: split of $(basename "$f") gave $pages files"; exit 1; }
  echo "split $(basename "$f") ($pages pages): qmtool ${ours}s, qpdf ${theirs}s, ratio $(ratio "$ours" "$theirs")"
done < <(bench_real_files "$corpus")
rm -rf "$work/real-ours" "$work/real-theirs"

files=()
for i in $(seq 1 200); do files+=("$(printf '%s/ours/page-%05d.pdf' "$work" "$i")"); done
# Each step's output is a temporary file the application writes: their sizes add up to what the
# two-at-a-time merge writes in all. Only the merge calls are timed, not the size look-ups.
micros() { local t=${EPOCHREALTIME/[.,]/}; echo "${t#0}"; }
merge_us=0
written=0
acc="${files[0]}"
n=0
for f in "${files[@]:1}"; do
  n=$((n + 1))
  out="$work/m$((n % 2)).pdf"
  s=$(micros)
  "$qmtool" merge "$acc" "$f" "$out" >/dev/null
  e=$(micros)
  merge_us=$((merge_us + e - s))
  written=$((written + $(stat -c %s "$out")))
  acc="$out"
done
ours=$(echo "scale=3; $merge_us / 1000000" | bc -l)
theirs=$(seconds qpdf --empty --pages "${files[@]}" -- "$work/theirs.pdf")
got=$(qpdf --show-npages "$work/m1.pdf")
[ "$got" = 200 ] || { echo "split_merge: merged page count $got"; exit 1; }
echo "merge 200 files two at a time: qmtool ${ours}s, qpdf (one run) ${theirs}s, ratio $(ratio "$ours" "$theirs")"
mib() { echo "scale=1; $1 / 1048576" | bc -l; }
echo "merge bytes written: qmtool ${written} ($(mib "$written") MiB over 199 temporary files, last $(stat -c %s "$acc")), qpdf $(stat -c %s "$work/theirs.pdf") ($(mib "$(stat -c %s "$work/theirs.pdf")") MiB)"
