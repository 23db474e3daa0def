#!/usr/bin/env bash
# Type 1 and CFF text at 300 dpi against pdftoppm -r 300 and mutool draw -r 300, then glyph decoding
# against FreeType.
# The pages: up to QM_TYPE1_PAGES (60) pages whose fonts (pdffonts) include an embedded Type 1,
# Type 1C, CID Type 0C or OpenType-CFF program, taken evenly from the corpus files that have such
# fonts (at most 4 pages a file, damaged and encrypted files left out), joined with qpdf into one file.
# Timed: each page by a process of its own into an uncompressed PPM on tmpfs (the whole process:
# load, render, write), by ours (qmtool render), pdftoppm and mutool; then every page in one process
# of each (ours: bench_render, in process without encoding; the peers write their images to tmpfs).
# Last, bench_type1 decodes every glyph of the corpus's Type 1 and CFF programs against FreeType.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
bench="$build/bench/bench_render"
decode="$build/bench/bench_type1"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for t in qpdf pdftoppm pdffonts mutool bc; do
  command -v "$t" >/dev/null || { echo "type1: $t not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] && [ -x "$bench" ] || { echo "type1: $qmtool or $bench missing"; exit 1; }
[ -d "$corpus/pdf" ] || { echo "type1: no corpus at $corpus, skipped"; exit 0; }
dpi=${QM_RENDER_DPI:-300}
want=${QM_TYPE1_PAGES:-60}
work=$(mktemp -d /dev/shm/qm-type1.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

# Files with an embedded Type 1 or CFF program: pdffonts prints "yes" in its emb column.
files=()
while IFS= read -r f; do
  if timeout 20 pdffonts "$f" 2>/dev/null | grep -E "(Type 1|Type 1C|CID Type 0C|OpenType)" |
    grep -qE "^.*(Type 1|Type 1C|CID Type 0C|Type 1C \(OT\)|CID Type 0C \(OT\)) +[A-Za-z-]+ +yes"; then
    files+=("$f")
  fi
done < <(find "$corpus/pdf" -name '*.pdf' -not -path '*/damaged/*' -not -path '*/encrypted/*' | sort)
[ "${#files[@]}" -gt 0 ] || { echo "type1: no corpus file embeds a Type 1 or CFF program, skipped"; exit 0; }
args=()
per_file=$(( (want + ${#files[@]} - 1) / ${#files[@]} ))
[ "$per_file" -gt 4 ] && per_file=4
for f in "${files[@]}"; do
  pages=$(timeout 20 qpdf --show-npages "$f" 2>/dev/null) || continue
  [ "$pages" -gt 0 ] || continue
  take=$(( pages < per_file ? pages : per_file ))
  for i in $(seq 0 $((take - 1))); do
    p=$(( take == 1 ? 1 : 1 + i * (pages - 1) / (take - 1) ))
    args+=("$f" "$p")
  done
  [ "${#args[@]}" -ge $((2 * want)) ] && break
done
qpdf --empty --pages "${args[@]}" -- "$work/type1.pdf" 2>/dev/null || [ -s "$work/type1.pdf" ]
n=$(qpdf --show-npages "$work/type1.pdf")
echo "type1: $n pages at $dpi dpi from ${#files[@]} corpus files with embedded Type 1 or CFF programs"

# A peer that fails (a wrong argument) would time as a fast one: each loop ends at the first failure and
# the figure is not given.
seconds() {
  local s e
  s=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "type1: failed: $*" >&2; echo nan; return; }
  e=$(date +%s.%N)
  echo "$e - $s" | bc -l
}
ratio() { echo "scale=3; $1 / $2" | bc -l; }
ours=$(seconds bash -c 'for p in $(seq 1 '"$n"'); do "$0" render "$1" "$p" '"$dpi"' "$2/o.ppm" || exit 1; done' "$qmtool" "$work/type1.pdf" "$work")
poppler=$(seconds bash -c 'for p in $(seq 1 '"$n"'); do pdftoppm -r '"$dpi"' -f "$p" -l "$p" -singlefile "$1" "$2/p" || exit 1; done' pdftoppm "$work/type1.pdf" "$work")
mupdf=$(seconds bash -c 'for p in $(seq 1 '"$n"'); do mutool draw -q -r '"$dpi"' -o "$2/m.ppm" "$1" "$p" || exit 1; done' mutool "$work/type1.pdf" "$work")
echo "type1 whole process, $n pages: ours ${ours}s, pdftoppm ${poppler}s, mutool ${mupdf}s;" \
  "ours/pdftoppm $(ratio "$ours" "$poppler") (target at most 1.0), ours/mutool $(ratio "$ours" "$mupdf") (stretch within 1.5)"
inproc=$("$bench" "$work/type1.pdf" "$dpi")
ours_in=$(echo "$inproc" | cut -d' ' -f1)
poppler_in=$(seconds pdftoppm -r "$dpi" "$work/type1.pdf" "$work/all")
rm -f "$work"/all*
mupdf_in=$(seconds mutool draw -q -r "$dpi" -o "$work/all%d.ppm" "$work/type1.pdf")
rm -f "$work"/all*
echo "type1 one process for all $n pages: ours ${ours_in}s ($inproc), pdftoppm ${poppler_in}s, mutool ${mupdf_in}s;" \
  "ours/pdftoppm $(ratio "$ours_in" "$poppler_in"), ours/mutool $(ratio "$ours_in" "$mupdf_in")"

if [ -x "$decode" ]; then
  mapfile -t pdfs < <(find "$corpus/pdf" -name '*.pdf' -not -path '*/damaged/*' -not -path '*/encrypted/*' | sort)
  "$decode" "${pdfs[@]}"
fi
