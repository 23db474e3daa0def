#!/usr/bin/env bash
# Pages with images, and pages with forms and annotations, at 300 dpi against pdftoppm -r 300 and
# mutool draw -r 300. The pages: the first two of every file under the corpus's pdf/images and
# pdf/forms-annots. Whole process: each page rendered by a process of its own into an uncompressed
# PPM on tmpfs, the three tools interleaved page by page (the machine's other load falls on all three
# alike; see lib/render.sh). In process: each file's pages in one process per tool, interleaved file by
# file, with our rendering time alone as well. Last, the peak resident set of one A4 page at 300 dpi
# filled by one image, against pdftoppm's and mutool's. Ratios are ours over the peer's, same run.
# QM_RENDER_SETS names other corpus folders to time the same way (e.g. "shading transparency"); the
# set "text" is the text pages of the corpus instead (the first two pages of files under 2 MB whose
# fonts, by pdffonts, are all TrueType, CID TrueType, Type 3 or not embedded), with the peak resident
# set of an A4 page of text at 300 dpi.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
# shellcheck source=lib/render.sh
source "$here/lib/render.sh"
render_bench_start render_images_forms
dpi=${QM_RENDER_DPI:-300}

# Exit 0 when every font of page $2 of $1 is TrueType, CID TrueType or Type 3, or not embedded.
text_page() {
  timeout 20 pdffonts -f "$2" -l "$2" "$1" 2>/dev/null | python3 -c '
import sys
lines = sys.stdin.read().splitlines()
if len(lines) < 3: sys.exit(1)
cols = [len(d) for d in lines[1].split(" ")]
def field(line, i):
    start = sum(cols[:i]) + i
    return line[start:start + cols[i]].strip()
ok = {"TrueType", "CID TrueType", "Type 3", "TrueType (CID)"}
sys.exit(0 if all(field(l, 1) in ok or field(l, 3) == "no" for l in lines[2:]) else 1)'
}

for set in ${QM_RENDER_SETS:-images forms-annots}; do
  : >"$work/pages"
  : >"$work/files"
  if [ "$set" = text ]; then
    while IFS= read -r f; do
      n=$(timeout 20 qpdf --show-npages "$f" 2>/dev/null) || continue
      last=$(( n < 2 ? n : 2 )) kept=0
      for p in $(seq 1 "$last"); do
        if text_page "$f" "$p"; then echo "$f $p" >>"$work/pages"; kept=$p; fi
      done
      [ "$kept" -gt 0 ] && echo "$f 1 $kept" >>"$work/files"
    done < <(find "$corpus/pdf" -name '*.pdf' -size -2M -not -path '*/damaged/*' -not -path '*/encrypted/*' | sort)
    echo "render text: $(wc -l <"$work/pages") pages"
  else
    while IFS= read -r f; do
      n=$(timeout 20 qpdf --show-npages "$f" 2>/dev/null) || continue
      [ "$n" -ge 1 ] || continue
      last=$(( n < 2 ? n : 2 ))
      for p in $(seq 1 "$last"); do echo "$f $p" >>"$work/pages"; done
      echo "$f 1 $last" >>"$work/files"
    done < <(find "$corpus/pdf/$set" -name '*.pdf' | sort)
  fi
  read -r n ours poppler mupdf < <(render_interleaved "$work/pages" "$dpi" "$work")
  echo "render $set whole process, $n pages at $dpi dpi: ours ${ours}s, pdftoppm ${poppler}s, mutool ${mupdf}s;" \
    "ours/pdftoppm $(ratio "$ours" "$poppler"), ours/mutool $(ratio "$ours" "$mupdf")"
  # The pages where we lose most against pdftoppm, for profiling.
  awk '{ o = $2 - $1; p = $3 - $2; n = split($5, a, "/"); if (p > 0) printf "%.2f %.3f %.3f %s %s\n", o / p, o, p, a[n], $6 }' \
    "$work/times" | sort -rn | head -5 | sed 's/^/  slowest against pdftoppm (ratio, ours s, pdftoppm s, file, page): /'
  read -r n inner ours poppler mupdf < <(render_interleaved_files "$work/files" "$dpi" "$work")
  echo "render $set in process, $n pages: ours rendering ${inner}s ($(ratio "$inner" "$n") s/page)," \
    "ours ${ours}s, pdftoppm ${poppler}s, mutool ${mupdf}s per whole file;" \
    "ours/pdftoppm $(ratio "$ours" "$poppler"), ours/mutool $(ratio "$ours" "$mupdf")"
done

# Peak memory of one A4 page of kind $1 (see render_a4_pdf), described as $2, against both peers.
peak_a4() {
  render_a4_pdf "$work/a4$1.pdf" "$1"
  ours_kib=$(peak_kib "$qmtool" render "$work/a4$1.pdf" 1 "$dpi" "$work/a4.ppm")
  poppler_kib=$(peak_kib pdftoppm -r "$dpi" -singlefile "$work/a4$1.pdf" "$work/a4p")
  mupdf_kib=$(peak_kib mutool draw -q -r "$dpi" -o "$work/a4m.ppm" "$work/a4$1.pdf" 1)
  echo "render peak RSS, A4 page of $2 at $dpi dpi: ours ${ours_kib} KiB, pdftoppm ${poppler_kib} KiB," \
    "mutool ${mupdf_kib} KiB; ours/pdftoppm $(ratio "$ours_kib" "$poppler_kib"), ours/mutool $(ratio "$ours_kib" "$mupdf_kib")"
}

# 60 lines of text in an installed face, when the text set was timed.
[[ " ${QM_RENDER_SETS:-} " == *" text "* ]] && peak_a4 text "text"
# An A4 page filled by one 8-bit RGB image of its size at 300 dpi (2480 x 3508, Flate).
peak_a4 image "one full-page image"
