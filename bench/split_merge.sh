#!/usr/bin/env bash
# qmtool split of a 1,000-page file against qpdf --split-pages, and 200 one-page files merged two at
# a time with qmtool merge against one qpdf --empty --pages run over the 200 files. Prints each
# time and the ratio ours / qpdf.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
corpus=${QM_CORPUS_DIR:-$(sed -n 's/^QM_CORPUS_DIR:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)}
[ -d "$corpus" ] || corpus="$here/../../shared/corpus"
command -v qpdf >/dev/null || { echo "split_merge: qpdf not installed, skipped"; exit 0; }
[ -x "$qmtool" ] || { echo "split_merge: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf/basic" ] || { echo "split_merge: no corpus at $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source_pdf="$corpus/pdf/basic/pdfjs-tracemonkey.pdf"
pages=$(qpdf --show-npages "$source_pdf")
copies=$(( (1000 + pages - 1) / pages ))
args=()
for _ in $(seq "$copies"); do args+=("$source_pdf"); done
qpdf --empty --pages "${args[@]}" -- "$work/joined.pdf"
qpdf --empty --pages "$work/joined.pdf" 1-1000 -- "$work/pages1000.pdf"

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }

mkdir -p "$work/ours" "$work/theirs"
ours=$(seconds "$qmtool" split "$work/pages1000.pdf" "$work/ours")
theirs=$(seconds qpdf --split-pages "$work/pages1000.pdf" "$work/theirs/page-%d.pdf")
echo "split 1000 pages: qmtool ${ours}s, qpdf ${theirs}s, ratio $(ratio "$ours" "$theirs")"

files=()
for i in $(seq 1 200); do files+=("$(printf '%s/ours/page-%05d.pdf' "$work" "$i")"); done
merge_ours() {
  local acc="${files[0]}" n=0
  for f in "${files[@]:1}"; do
    n=$((n + 1))
    "$qmtool" merge "$acc" "$f" "$work/m$((n % 2)).pdf"
    acc="$work/m$((n % 2)).pdf"
  done
}
ours=$(seconds merge_ours)
theirs=$(seconds qpdf --empty --pages "${files[@]}" -- "$work/theirs.pdf")
got=$(qpdf --show-npages "$work/m1.pdf")
[ "$got" = 200 ] || { echo "split_merge: merged page count $got"; exit 1; }
echo "merge 200 files two at a time: qmtool ${ours}s, qpdf (one run) ${theirs}s, ratio $(ratio "$ours" "$theirs")"
