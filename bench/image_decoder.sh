#!/usr/bin/env bash
# The image decoder on a 4,000 x 3,000 picture as Flate RGB samples and as JPEG, against libpng and
# libjpeg in the same program (runs interleaved); then every image of the corpus decoded through
# qmtool against pdfimages on the same files (whole processes).
set -euo pipefail
command -v convert >/dev/null || { echo "image_decoder: ImageMagick missing, skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 4000x3000 plasma:fractal -seed 11 -blur 0x1 "$work/photo.ppm"
convert "$work/photo.ppm" -quality 90 "$work/photo.jpg"
convert "$work/photo.ppm" "$work/photo.png"
"$QM_BUILD/bench/bench_image_decoder" "$work/photo.png" "$work/photo.jpg" "$work/photo.ppm"

source "$(dirname "$0")/lib/corpus.sh"
corpus=$(bench_corpus_dir)
command -v pdfimages >/dev/null || exit 0
# Every corpus PDF but the encrypted ones (pdfimages and qmtool would need each file's password):
# one qmtool process per image object, one pdfimages process per file. Two rounds, ours and theirs
# in turn, so that a load on the machine falls on both alike; the better round of each counts.
files="$work/files.txt"
list="$work/images.txt"
find "$corpus/pdf" -name '*.pdf' ! -path '*/encrypted/*' | sort > "$files"
while read -r f; do
  # A file pdfimages cannot read lists nothing; under pipefail its failure would end the script.
  { timeout 60 pdfimages -list "$f" 2>/dev/null || true; } | awk -v f="$f" 'NR > 2 && $11 != "[inline]" { print f, $11 }' | sort -u -k2,2n
done < "$files" > "$list"
elapsed() { local start; start=$(date +%s.%N); "$@"; echo "$(date +%s.%N) - $start" | bc; }
run_ours() { while read -r f o; do timeout 60 "$QM_BUILD/tools/qmtool/qmtool" image --raw "$f" "$o" "$work/o.pnm" >/dev/null 2>&1 || true; done < "$list"; }
run_theirs() { while read -r f; do timeout 60 pdfimages "$f" "$work/p" >/dev/null 2>&1 || true; rm -f "$work"/p-*; done < "$files"; }
best() { echo "if ($1 < $2) $1 else $2" | bc; }
ours1=$(elapsed run_ours); theirs1=$(elapsed run_theirs)
ours2=$(elapsed run_ours); theirs2=$(elapsed run_theirs)
ours=$(best "$ours1" "$ours2"); theirs=$(best "$theirs1" "$theirs2")
echo "corpus images ($(wc -l < "$list") in $(wc -l < "$files") files): qmtool ${ours} s, pdfimages ${theirs} s, ratio $(echo "scale=2; $ours / $theirs" | bc)"
