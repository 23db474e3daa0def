#!/usr/bin/env bash
# Image codecs on a 6,000 x 4,000 picture made with ImageMagick, against libjpeg, libpng and libtiff
# used directly in the same program, and GIF against ImageMagick's own reading and writing.
set -euo pipefail
command -v convert >/dev/null || { echo "codecs: ImageMagick missing, skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=${QM_CODECS_SIZE:-6000x4000}
# 8 bits a sample, as a camera's photograph (plasma alone is made at ImageMagick's 16).
convert -size "$size" plasma:fractal -seed 7 -blur 0x1 -depth 8 "$work/photo.ppm"
convert "$work/photo.ppm" -quality 90 "$work/photo.jpg"
convert "$work/photo.ppm" "$work/photo.png"
convert "$work/photo.ppm" -compress lzw "$work/photo.tif"
convert "$work/photo.ppm" -colors 256 "$work/photo.gif"
"$QM_BUILD/bench/bench_codecs" "$work/photo.jpg" "$work/photo.png" "$work/photo.tif" "$work/photo.gif"
for kind in jpeg:jpg png:png png-bitmap:png tiff:tif gif:gif; do
  "$QM_BUILD/bench/bench_codecs" memory "${kind%%:*}" "$work/photo.${kind##*:}"
done
if command -v hyperfine >/dev/null; then
  hyperfine -N -w 1 -r 3 --export-markdown "$work/gif.md" \
    "convert $work/photo.gif ppm:/dev/null" "convert $work/photo.ppm -colors 256 gif:/dev/null" >/dev/null
  cat "$work/gif.md"
fi
