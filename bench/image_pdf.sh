#!/usr/bin/env bash
# Images and fonts for writing against peer tools, as ratios ours / peer from one run:
#  - every corpus TIFF page through qmtool imagepdf against tiff2pdf (aim: at most 1.0x);
#  - JPEG and PNG files against img2pdf, which wraps JPEG bytes and PNG rows as we do (at most 1.0x);
#  - BMP and GIF files against ImageMagick's convert (at most 1.0x);
#  - peak RSS of imagepdf on a 50-megapixel image of each format, against its raw pixels (at most 3x);
#  - a Type0 font of 1,000 IPAGothic characters (qmtool fontpdf --type0) against
#    python3 -m fontTools.subset --retain-gids (at most 0.5x).
# Each file runs ours then the peer before the next file, so load on the machine falls on both alike;
# a file either fails is left out of both sums. With a test build beside (QM_TEST_BUILD, default
# build/asan), the fidelity sweep of every corpus image runs too (QM_FULL_CORPUS=1).
set -uo pipefail
build=${QM_BUILD:?QM_BUILD must name a release build folder}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/corpus.sh"
qmtool="$build/tools/qmtool/qmtool"
corpus=$(bench_corpus_dir)
[ -x "$qmtool" ] || { echo "image_pdf: $qmtool missing"; exit 1; }
[ -d "$corpus/img" ] || { echo "image_pdf: no corpus at $corpus, skipped"; exit 0; }
# The system's Python, which has Debian's fontTools.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
for t in tiff2pdf img2pdf convert tiffinfo; do
  command -v "$t" >/dev/null || { echo "image_pdf: $t not installed, skipped"; exit 0; }
done
work=$(mktemp -d "/dev/shm/qm-image_pdf.XXXXXX" 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Sums "OURS PEER" seconds over the lines of $1 and prints the ratio line for $2; fails over $3.
ratio() {
  awk -v what="$2" -v aim="$3" '{ o += $1; p += $2; n++ }
    END { if (n == 0 || p == 0) { printf "%s: nothing to compare\n", what; exit 0 }
          r = o / p; printf "%s: %d files, ours %.3f s, peer %.3f s, ratio %.2fx (aim <= %.1fx)\n", what, n, o, p, r, aim
          exit r > aim }' "$1"
}

# ours_vs_peer FILE OUR_ARGS... -- PEER_ARGS...: appends "OURS PEER" to $work/times when both succeed.
ours_vs_peer() {
  local ours=() peer=() t0 t1 t2 ok=1 seen=0 a
  for a in "$@"; do
    if [ "$a" = "--" ] && [ $seen = 0 ]; then seen=1; continue; fi
    if [ $seen = 0 ]; then ours+=("$a"); else peer+=("$a"); fi
  done
  t0=$EPOCHREALTIME
  timeout 120 "${ours[@]}" >/dev/null 2>&1 || ok=0
  t1=$EPOCHREALTIME
  timeout 120 "${peer[@]}" >/dev/null 2>&1 || ok=0
  t2=$EPOCHREALTIME
  [ $ok = 1 ] && awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { printf "%.6f %.6f\n", b - a, c - b }' >>"$work/times"
}

: >"$work/times"
for f in "$corpus"/img/tiff/*; do
  pages=$(tiffinfo "$f" 2>/dev/null | grep -c '^TIFF Directory')
  [ "$pages" -ge 1 ] || continue
  # Ours writes one page a run: the pages one after the other against tiff2pdf's whole file.
  t0=$EPOCHREALTIME
  ok=1
  for n in $(seq "$pages"); do timeout 120 "$qmtool" imagepdf --options "$n" "$f" "$work/o.pdf" >/dev/null 2>&1 || ok=0; done
  t1=$EPOCHREALTIME
  timeout 120 tiff2pdf -o "$work/p.pdf" "$f" >/dev/null 2>&1 || ok=0
  t2=$EPOCHREALTIME
  [ $ok = 1 ] && awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { printf "%.6f %.6f\n", b - a, c - b }' >>"$work/times"
done
ratio "$work/times" "TIFF pages against tiff2pdf" 1.0 || status=1

for kind in jpeg png; do
  : >"$work/times"
  for f in "$corpus/img/$kind"/*; do
    ours_vs_peer "$qmtool" imagepdf "$f" "$work/o.pdf" -- img2pdf -o "$work/p.pdf" "$f"
  done
  ratio "$work/times" "$kind against img2pdf" 1.0 || status=1
done
for kind in bmp gif; do
  : >"$work/times"
  for f in "$corpus/img/$kind"/*; do
    # Debian's ImageMagick policy refuses its PDF coder; its PDF/A coder writes the same page.
    ours_vs_peer "$qmtool" imagepdf "$f" "$work/o.pdf" -- convert "$f[0]" "pdfa:$work/p.pdf"
  done
  ratio "$work/times" "$kind against convert" 1.0 || status=1
done

# Peak memory on 50 megapixels (8660 x 5774) of a smooth picture, against its 8-bit RGB pixels.
raw=$((8660 * 5774 * 3))
convert -size 8660x5774 gradient:'#204080-#f0c020' -depth 8 "$work/big.ppm" 2>/dev/null
for ext in png jpg tif bmp gif; do
  opts=()
  [ "$ext" = tif ] && opts=(-compress lzw)
  convert "$work/big.ppm" "${opts[@]}" "$work/big.$ext" 2>/dev/null || continue
  /usr/bin/time -f '%M' -o "$work/rss" "$qmtool" imagepdf "$work/big.$ext" "$work/o.pdf" >/dev/null 2>&1 ||
    { echo "peak RSS, 50 megapixels $ext: imagepdf failed"; status=1; continue; }
  rss=$(tail -1 "$work/rss")
  awk -v e="$ext" -v k="$rss" -v r="$raw" 'BEGIN { x = k * 1024 / r
    printf "peak RSS, 50 megapixels %s: %.0f MiB, %.2fx the raw pixels (aim <= 3x)\n", e, k / 1024, x; exit x > 3 }' ||
    status=1
  rm -f "$work/big.$ext" "$work/o.pdf"
done

# A Type0 font of 1,000 IPAGothic characters: the first 1,000 ideographs its cmap maps.
font=$(fc-match -f '%{file}' IPAGothic)
text=$("$python" - "$font" <<'EOF'
import sys
from fontTools.ttLib import TTFont
cmap = TTFont(sys.argv[1]).getBestCmap()
print("".join(chr(c) for c in sorted(c for c in cmap if 0x4E00 <= c <= 0x9FFF)[:1000]))
EOF
)
: >"$work/times"
for _ in 1 2 3 4 5; do
  ours_vs_peer "$qmtool" fontpdf --type0 IPAGothic "$text" "$work/o.pdf" -- \
    "$python" -m fontTools.subset "$font" --text="$text" --retain-gids --output-file="$work/p.ttf"
done
ratio "$work/times" "Type0 of 1,000 IPAGothic characters against fontTools.subset" 0.5 || status=1

# Fidelity of every corpus image written, when a test build is at hand.
tests=${QM_TEST_BUILD:-$here/../build/asan}/tests/test_tools
if [ -x "$tests" ]; then
  QM_FULL_CORPUS=1 QM_CORPUS_DIR="$corpus" "$tests" --gtest_filter='QmtoolImagePdf.*' >"$work/sweep.txt" 2>&1 ||
    status=1
  grep -E '^(imagepdf|  [^ ])' "$work/sweep.txt"
else
  echo "image_pdf: no test build at $tests, fidelity sweep skipped"
fi
exit $status
