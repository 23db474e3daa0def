#!/usr/bin/env bash
# The direct-access reader on a 2,100-page file (with and without object streams): every object
# read and every stream decoded once, against qpdf --check on the same file (which reads and
# decodes them too, and checks more); and the reader opened once per page with 40 objects fetched
# each time, the pattern of a page-by-page split; then every object of every real document of
# pdf/real the same way. Prints times and the ratio ours / qpdf.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
bench="$build/bench/bench_smart_reader"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
command -v qpdf >/dev/null || { echo "smart_reader: qpdf not installed, skipped"; exit 0; }
[ -x "$bench" ] || { echo "smart_reader: $bench missing"; exit 1; }
[ -d "$corpus/pdf/basic" ] || { echo "smart_reader: no corpus at $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source_pdf="$corpus/pdf/basic/pdfjs-tracemonkey.pdf"
bench_pages 2100 "$source_pdf" "$work/plain.pdf"
qpdf --object-streams=generate "$work/plain.pdf" "$work/objstm.pdf"
total=$(qpdf --show-npages "$work/plain.pdf")

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
for f in plain objstm; do
  ours=$("$bench" all "$work/$f.pdf" | cut -d' ' -f1)
  theirs=$(seconds qpdf --check "$work/$f.pdf")
  echo "smart_reader all objects ($f, $total pages): ours ${ours}s, qpdf --check ${theirs}s, ratio $(echo "scale=3; $ours / $theirs" | bc -l)"
  per_page=$("$bench" pages "$work/$f.pdf" "$total" | cut -d' ' -f1)
  echo "smart_reader opened per page ($f, $total opens x 40 objects): ${per_page}s, $(echo "scale=3; $per_page * 1000 / $total" | bc -l) ms per page"
done
while IFS= read -r f; do
  ours=$("$bench" all "$f" | cut -d' ' -f1)
  theirs=$(seconds qpdf --check "$f")
  echo "smart_reader all objects ($(basename "$f"), $(qpdf --show-npages "$f") pages): ours ${ours}s, qpdf --check ${theirs}s, ratio $(echo "scale=3; $ours / $theirs" | bc -l)"
done < <(bench_real_files "$corpus")
