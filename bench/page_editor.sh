#!/usr/bin/env bash
# The page editor in the real window (bench_page_editor, offscreen) on pdf/real's reference-en, as
# one JSON object:
# - "Duplicate item" of a mark to pages 2-200 plus the row's save, against qpdf laying a page with
#   the mark over the same pages (--overlay --to=2-200 --repeat=1; target at most 3.0 times);
# - the double click to the shown page against pdftoppm -r 300 of that page (target at most 1.5
#   times);
# - the longest gap of a 5 ms GUI-thread timer while the range runs and while the row saves (target:
#   none over 100 ms); peak RSS of each program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
program="$build/bench/bench_page_editor"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in qpdf pdftoppm convert; do
  command -v "$tool" >/dev/null || { echo "page_editor: $tool not installed, skipped"; exit 0; }
done
[ -x "$program" ] && [ -x "$qmtool" ] || { echo "page_editor: $program or $qmtool missing"; exit 1; }
doc="$corpus/pdf/real/debian-reference-en.pdf"
[ -f "$doc" ] || { echo "page_editor: reference-en missing, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$doc" "$work/in.pdf"
chmod u+w "$work/in.pdf"
convert -size 600x300 xc:white -fill black -draw "circle 300,150 400,150" -draw "rectangle 60,240 540,260" \
  "$work/mark.png"

/usr/bin/time -o "$work/ours.time" -f "%M" "$program" "$work/in.pdf" "$work/out.pdf" "$work/mark.png" 200 \
  >"$work/ours.json"
qpdf --check "$work/out.pdf" >/dev/null

# The peer: the mark alone on a page, laid over pages 2-200.
"$qmtool" imagepdf "$work/mark.png" "$work/mark.pdf" >/dev/null
start=$(date +%s.%N)
/usr/bin/time -o "$work/qpdf.time" -f "%M" \
  qpdf "$doc" --overlay "$work/mark.pdf" --to=2-200 --repeat=1 -- "$work/qpdf.pdf"
qpdf_s=$(echo "$(date +%s.%N) - $start" | bc -l)
start=$(date +%s.%N)
/usr/bin/time -o "$work/ppm.time" -f "%M" pdftoppm -r 300 -f 1 -l 1 "$doc" "$work/page"
ppm_s=$(echo "$(date +%s.%N) - $start" | bc -l)

ours=$(cat "$work/ours.json")
field() { echo "$ours" | sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }
dup=$(field duplicate_s) save=$(field save_s) shown=$(field shown_s)
printf '{"duplicate_s":%s,"save_s":%s,"qpdf_overlay_s":%.3f,"duplicate_and_save_vs_qpdf":%.2f,' \
  "$dup" "$save" "$qpdf_s" "$(echo "($dup + $save) / $qpdf_s" | bc -l)"
printf '"shown_s":%s,"pdftoppm_300_s":%.3f,"shown_vs_pdftoppm":%.2f,' \
  "$shown" "$ppm_s" "$(echo "$shown / $ppm_s" | bc -l)"
printf '"duplicate_longest_gap_ms":%s,"save_longest_gap_ms":%s,' \
  "$(field duplicate_longest_gap_ms)" "$(field save_longest_gap_ms)"
printf '"peak_rss_kib":%d,"qpdf_peak_rss_kib":%d,"pdftoppm_peak_rss_kib":%d}\n' \
  "$(cat "$work/ours.time")" "$(cat "$work/qpdf.time")" "$(cat "$work/ppm.time")"
