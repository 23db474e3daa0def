#!/usr/bin/env bash
# Page rendering at 300 dpi against pdftoppm -r 300 and mutool draw -r 300.
# The pages: the corpus pages that draw only vector graphics (their trace counts no text, no images,
# no shadings, no graphics-state dictionaries and no colour spaces set by name, and they hold no
# annotations), looked for in the first two pages of files under 512 KB for at most QM_RENDER_SCAN
# seconds (300), joined with qpdf into one file and repeated to 200 pages. Each page is rendered by a
# process of its own into an uncompressed PPM on tmpfs (the whole process: load, render, write), by
# ours (qmtool render), pdftoppm and mutool; then all pages in one process of ours (bench_render);
# last, the peak resident set of one A4 page at 300 dpi, ours against pdftoppm's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
bench="$build/bench/bench_render"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for t in qpdf pdftoppm mutool python3; do
  command -v "$t" >/dev/null || { echo "render: $t not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] && [ -x "$bench" ] || { echo "render: $qmtool or $bench missing"; exit 1; }
[ -d "$corpus/pdf" ] || { echo "render: no corpus at $corpus, skipped"; exit 0; }
dpi=${QM_RENDER_DPI:-300}
want=${QM_RENDER_PAGES:-200}
work=$(mktemp -d /dev/shm/qm-render.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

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

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
ours=$(seconds bash -c 'for p in $(seq 1 '"$n"'); do "$0" render "$1" "$p" '"$dpi"' "$2/o.ppm"; done' "$qmtool" "$work/vector.pdf" "$work")
poppler=$(seconds bash -c 'for p in $(seq 1 '"$n"'); do pdftoppm -r '"$dpi"' -f "$p" -l "$p" -singlefile "$1" "$2/p"; done' "$work/vector.pdf" "$work")
mupdf=$(seconds bash -c 'for p in $(seq 1 '"$n"'); do mutool draw -q -r '"$dpi"' -o "$2/m.ppm" "$1" "$p"; done' "$work/vector.pdf" "$work")
echo "render whole process, $n pages: ours ${ours}s, pdftoppm ${poppler}s, mutool ${mupdf}s;" \
  "ours/pdftoppm $(echo "scale=3; $ours / $poppler" | bc -l), ours/mutool $(echo "scale=3; $ours / $mupdf" | bc -l)"
echo "render in process: $("$bench" "$work/vector.pdf" "$dpi")"

# Peak memory of one A4 page of vector drawing (a filled rectangle, a dashed line, a curve).
python3 - "$work/a4.pdf" <<'PY'
import sys
content = b"0 0 1 rg 50 50 400 600 re f 1 0 0 RG 4 w [12 6] 0 d 50 700 m 545 790 l S 0 g 300 100 m 500 100 500 400 300 400 c f"
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"]
out, offsets = b"%PDF-1.4\n", []
for i, o in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
ours_kib=$(peak_kib "$qmtool" render "$work/a4.pdf" 1 "$dpi" "$work/a4.ppm")
poppler_kib=$(peak_kib pdftoppm -r "$dpi" -singlefile "$work/a4.pdf" "$work/a4p")
mupdf_kib=$(peak_kib mutool draw -q -r "$dpi" -o "$work/a4m.ppm" "$work/a4.pdf" 1)
echo "render peak RSS, one A4 page at $dpi dpi: ours ${ours_kib} KiB, pdftoppm ${poppler_kib} KiB, mutool ${mupdf_kib} KiB;" \
  "ours/pdftoppm $(echo "scale=3; $ours_kib / $poppler_kib" | bc -l)"
