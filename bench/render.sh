#!/usr/bin/env bash
# Page rendering at 300 dpi against pdftoppm -r 300 and mutool draw -r 300.
# The pages: the corpus pages that draw only vector graphics (their trace counts no text, no images,
# no shadings, no graphics-state dictionaries and no colour spaces set by name, and they hold no
# annotations), looked for in the first two pages of files under 512 KB for at most QM_RENDER_SCAN
# seconds (300), joined with qpdf into one file and repeated to 200 pages. Each page is rendered by a
# process of its own into an uncompressed PPM on tmpfs (the whole process: load, render, write), by
# ours (qmtool render), pdftoppm and mutool, the three interleaved page by page so that the machine's
# other load falls on all three alike (lib/render.sh); then all pages in one process of each (ours
# timed inside as well, by bench_render); last, the peak resident set of one A4 page at 300 dpi, ours
# against pdftoppm's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
# shellcheck source=lib/render.sh
source "$here/lib/render.sh"
render_bench_start render
dpi=${QM_RENDER_DPI:-300}
want=${QM_RENDER_PAGES:-200}

# Vector pages: "FILE PAGE" lines.
vector_page() {  # FILE PAGE -> exit 0 when the page qualifies
  local json
  json=$(timeout 20 "$qmtool" trace "$1" "$2" 2>/dev/null) || return 1
  python3 -c '
import json, sys
v = json.loads(sys.stdin.read())
ops = v.get("operators", {})
banned = {"BT", "Tj", "TJ", "Quote", "DoubleQuote", "Do", "BI", "sh", "gs", "cs", "CS", "sc", "scn", "SC", "SCN", "d1"}
paints = {"f", "F", "fStar", "S", "s", "B", "BStar", "b", "bStar"}
sys.exit(0 if not banned & set(ops) and paints & set(ops) and not v.get("error") else 1)' <<<"$json" || return 1
  # No annotations: the peers would draw them, ours does not yet.
  ! timeout 20 qpdf --json --json-key=pages "$1" 2>/dev/null | python3 -c '
import json, sys
p = json.load(sys.stdin)["pages"][int(sys.argv[1]) - 1]
sys.exit(0 if p.get("annotations") else 1)' "$2"
}
scan=$(( SECONDS + ${QM_RENDER_SCAN:-300} ))
: >"$work/list"
found=0
while IFS= read -r f; do
  pages=$(timeout 20 qpdf --show-npages "$f" 2>/dev/null) || continue
  for p in $(seq 1 $(( pages < 2 ? pages : 2 ))); do
    if vector_page "$f" "$p"; then echo "$f $p" >>"$work/list"; found=$((found + 1)); fi
  done
  [ "$found" -ge "$want" ] && break
  [ "$SECONDS" -ge "$scan" ] && break
done < <(find "$corpus/pdf" -name '*.pdf' -size -512k -not -path '*/damaged/*' -not -path '*/encrypted/*' | sort)
[ "$found" -gt 0 ] || { echo "render: no vector page in the corpus, skipped"; exit 0; }
args=()
while [ "${#args[@]}" -lt $((2 * want)) ]; do
  while read -r f p; do args+=("$f" "$p"); [ "${#args[@]}" -ge $((2 * want)) ] && break; done <"$work/list"
done
qpdf --empty --pages "${args[@]}" -- "$work/vector.pdf"
n=$(qpdf --show-npages "$work/vector.pdf")
echo "render: $n pages at $dpi dpi from $found distinct corpus vector pages"

for p in $(seq 1 "$n"); do echo "$work/vector.pdf $p"; done >"$work/pages"
read -r rendered ours poppler mupdf < <(render_interleaved "$work/pages" "$dpi" "$work")
echo "render whole process, $rendered of $n pages: ours ${ours}s, pdftoppm ${poppler}s, mutool ${mupdf}s;" \
  "ours/pdftoppm $(ratio "$ours" "$poppler"), ours/mutool $(ratio "$ours" "$mupdf")"
echo "$work/vector.pdf 1 $n" >"$work/files"
read -r rendered inner ours poppler mupdf < <(render_interleaved_files "$work/files" "$dpi" "$work")
echo "render in process, $rendered pages: ours rendering ${inner}s ($(ratio "$inner" "$rendered") s/page), whole processes:" \
  "ours ${ours}s, pdftoppm ${poppler}s, mutool ${mupdf}s; ours/pdftoppm $(ratio "$ours" "$poppler")," \
  "ours/mutool $(ratio "$ours" "$mupdf")"

# Peak memory of one A4 page of vector drawing (a filled rectangle, a dashed line, a curve).
render_a4_pdf "$work/a4.pdf" vector
ours_kib=$(peak_kib "$qmtool" render "$work/a4.pdf" 1 "$dpi" "$work/a4.ppm")
poppler_kib=$(peak_kib pdftoppm -r "$dpi" -singlefile "$work/a4.pdf" "$work/a4p")
mupdf_kib=$(peak_kib mutool draw -q -r "$dpi" -o "$work/a4m.ppm" "$work/a4.pdf" 1)
echo "render peak RSS, one A4 page at $dpi dpi: ours ${ours_kib} KiB, pdftoppm ${poppler_kib} KiB, mutool ${mupdf_kib} KiB;" \
  "ours/pdftoppm $(ratio "$ours_kib" "$poppler_kib")"
