#!/usr/bin/env bash
# qmtool imagepage (an image file made into a one-page PDF by the simple PDF interface) against
# mutool convert, and for TIFF also tiff2pdf, whole processes on the same files in the same run: the
# corpus's three largest JPEGs and PNGs that become pages, and the first frame of its multi-page TIFFs
# (imagepage takes a file's first frame; the peers get that frame alone, cut out with tiffcp). CPU
# (user + sys) and peak RSS, the best of three rounds taken in turn. Targets: CPU at most 1.0x,
# peak at most 1.5x the best peer.
set -euo pipefail
for t in mutool tiff2pdf tiffcp bc /usr/bin/time; do command -v "$t" >/dev/null || { echo "image_pages: $t missing, skipped"; exit 0; }; done
source "$(dirname "$0")/lib/corpus.sh"
corpus=$(bench_corpus_dir)
qm="$QM_BUILD/tools/qmtool/qmtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inputs=()
for kind in jpeg png; do
  n=0
  while read -r f; do
    [ $n -lt 3 ] || break
    "$qm" imagepage "$work/probe.pdf" "$f" >/dev/null 2>&1 || continue
    mutool convert -o "$work/probe.pdf" "$f" >/dev/null 2>&1 || continue
    inputs+=("$f")
    n=$((n + 1))
  done < <(find "$corpus/img/$kind" -type f -printf '%s %p\n' | sort -rn | cut -d' ' -f2)
done
for f in "$corpus"/img/tiff/*; do
  [ "$(tiffinfo "$f" 2>/dev/null | grep -c 'TIFF Directory')" -gt 1 ] || continue
  frame="$work/$(basename "${f%.*}")-frame0.tif"
  tiffcp "$f,0" "$frame" >/dev/null 2>&1 || continue
  "$qm" imagepage "$work/probe.pdf" "$f" >/dev/null 2>&1 || continue
  mutool convert -o "$work/probe.pdf" "$frame" >/dev/null 2>&1 || continue
  inputs+=("$f")
done

# "cpu_seconds peak_kib" of ten runs of a command under one shell (CPU per run; peak of one run).
measure() {
  /usr/bin/time -f '%U %S %M' -o "$work/t" bash -c 'for _ in 1 2 3 4 5 6 7 8 9 10; do "$@" >/dev/null 2>&1 || true; done' _ "$@"
  awk '{ printf "%.4f %d\n", ($1 + $2) / 10, $3 }' "$work/t"
}
ratio() { echo "scale=2; $1 / ($2 + 0.0005)" | bc; }
min() { echo "if ($1 < $2) $1 else $2" | bc; }

# Prints one row NAME PEER: ours (the words before --) and the peer (those after) measured in turn,
# the best of three rounds of each.
row() {
  local name=$1 peer=$2 ours=() theirs=() seen=0 a c p qc=999 qp=999999999 rc=999 rp=999999999
  shift 2
  for a in "$@"; do
    if [ "$a" = -- ] && [ $seen = 0 ]; then seen=1; continue; fi
    if [ $seen = 0 ]; then ours+=("$a"); else theirs+=("$a"); fi
  done
  for _ in 1 2 3; do
    read -r c p < <(measure "${ours[@]}")
    qc=$(min "$c" "$qc"); [ "$p" -lt "$qp" ] && qp=$p
    read -r c p < <(measure "${theirs[@]}")
    rc=$(min "$c" "$rc"); [ "$p" -lt "$rp" ] && rp=$p
  done
  printf '%-46s %-9s %8s %8s %6s %7d %7d %6s\n' "${name:0:46}" "$peer" "$qc" "$rc" "$(ratio "$qc" "$rc")" \
    $((qp / 1024)) $((rp / 1024)) "$(ratio "$qp" "$rp")"
}

printf '%-46s %-9s %8s %8s %6s %7s %7s %6s\n' file peer qm_cpu peer_cpu ratio qm_MiB peer_MiB ratio
for f in "${inputs[@]}"; do
  name=$(basename "$f")
  src="$f"
  case "$f" in *.tif | *.tiff) src="$work/$(basename "${f%.*}")-frame0.tif" ;; esac
  row "$name" mutool "$qm" imagepage "$work/q.pdf" "$f" -- mutool convert -o "$work/r.pdf" "$src"
  [ "$src" = "$f" ] || row "$name" tiff2pdf "$qm" imagepage "$work/q.pdf" "$f" -- tiff2pdf -o "$work/r.pdf" "$src"
done

# A large LZW photograph (4096 x 3072 RGB, made from the corpus's largest RGB JPEG photo with some
# grain, as a camera gives), plain and with horizontal differencing: qmtool imagepage and imagepdf
# against tiff2pdf of the same file. Targets: CPU and peak both at most 1.0x tiff2pdf's.
photo=$(find "$corpus/img/jpeg" -type f -printf '%s %p\n' | sort -rn | cut -d' ' -f2 | while read -r f; do
  [ "$(identify -format '%[colorspace]' "$f" 2>/dev/null)" = sRGB ] && { echo "$f"; break; }
done)
if [ -n "$photo" ] && command -v convert >/dev/null; then
  echo
  for predictor in 1 2; do
    big="$work/photo-lzw-$predictor.tif"
    convert "$photo" -resize '4096x3072!' -attenuate 0.25 +noise Gaussian -depth 8 -compress lzw \
      -define tiff:predictor=$predictor "$big" 2>/dev/null || continue
    row "imagepage, LZW photo, predictor $predictor" tiff2pdf "$qm" imagepage "$work/q.pdf" "$big" -- \
      tiff2pdf -o "$work/r.pdf" "$big"
    row "imagepdf, LZW photo, predictor $predictor" tiff2pdf "$qm" imagepdf "$big" "$work/q.pdf" -- \
      tiff2pdf -o "$work/r.pdf" "$big"
    rm -f "$big"
  done
fi
