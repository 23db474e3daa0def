#!/usr/bin/env bash
# Picture files made one-page PDFs by the object library (qmtool imagepage, the simple PDF interface)
# against ImageMagick's convert (JPEG, PNG, BMP; its PDF/A coder, as Debian's policy refuses the PDF
# one) and tiff2pdf (the first frame of each TIFF, cut out with tiffcp, as imagepage takes a file's
# first frame): every corpus file both sides make a page of. Whole processes, ours then the peer's
# on each file in turn, the best of three rounds each; one line a format: summed times and their
# ratio (aim: at most 1.0x) and the summed output sizes and their ratio (aim: at most 1.1x); for
# JPEG, also the most any of our files holds past its source (aim: under 2 KiB).
set -uo pipefail
build=${QM_BUILD:?QM_BUILD must name a release build folder}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/corpus.sh"
qmtool="$build/tools/qmtool/qmtool"
corpus=$(bench_corpus_dir)
[ -x "$qmtool" ] || { echo "image_convert: $qmtool missing"; exit 1; }
[ -d "$corpus/img" ] || { echo "image_convert: no corpus at $corpus, skipped"; exit 0; }
for t in convert tiff2pdf tiffcp; do
  command -v "$t" >/dev/null || { echo "image_convert: $t not installed, skipped"; exit 0; }
done
work=$(mktemp -d "/dev/shm/qm-image_convert.XXXXXX" 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Seconds a command takes, the best of three; empty when it fails.
best() {
  local b="" t0 t1 s
  for _ in 1 2 3; do
    t0=$EPOCHREALTIME
    timeout 120 "$@" >/dev/null 2>&1 || return 0
    t1=$EPOCHREALTIME
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$b" ] || awk -v s="$s" -v b="$b" 'BEGIN { exit !(s < b) }'; then b=$s; fi
  done
  echo "$b"
}

for kind in jpeg png bmp tiff; do
  : >"$work/rows"
  for f in "$corpus/img/$kind"/*; do
    src=$f
    if [ "$kind" = tiff ]; then
      src="$work/frame.tif"
      rm -f "$src"
      tiffcp "$f,0" "$src" >/dev/null 2>&1 || continue
    fi
    rm -f "$work/o.pdf" "$work/p.pdf"
    ours=$(best "$qmtool" imagepage "$work/o.pdf" "$f")
    if [ "$kind" = tiff ]; then
      peer=$(best tiff2pdf -o "$work/p.pdf" "$src")
    else
      peer=$(best convert "$f[0]" "pdfa:$work/p.pdf")
    fi
    [ -n "$ours" ] && [ -n "$peer" ] && [ -s "$work/o.pdf" ] && [ -s "$work/p.pdf" ] || continue
    echo "$ours $peer $(stat -c %s "$work/o.pdf") $(stat -c %s "$work/p.pdf") $(stat -c %s "$f")" >>"$work/rows"
  done
  awk -v kind="$kind" '{ o += $1; p += $2; os += $3; ps += $4; n++
                         over = $3 - $5; if (over > most) most = over }
    END { if (n == 0) { printf "%s: nothing to compare\n", kind; exit 0 }
          t = o / p; s = os / ps
          printf "%s: %d files, time ours %.3f s, peer %.3f s, ratio %.2fx (aim <= 1.0x); size ours %d, peer %d, ratio %.2fx (aim <= 1.1x)",
                 kind, n, o, p, t, os, ps, s
          if (kind == "jpeg") printf "; most past the source %d bytes (aim < 2048)", most
          printf "\n"
          exit t > 1.0 || s > 1.1 || (kind == "jpeg" && most >= 2048) }' "$work/rows" || status=1
done
exit $status
