#!/usr/bin/env bash
# The object-level page writer against the tools that do the same job, whole processes, one run:
# - pictures to one-page PDFs (qmtool modelcall: a page of the picture's size holding it) against
#   ImageMagick's convert IMG OUT.pdf (JPEG, PNG, BMP; img2pdf where ImageMagick's security policy
#   refuses to write PDF, as Debian's does) and tiff2pdf (TIFF): mean time (hyperfine, both commands
#   started through bash, as ours reads its calls from a file)
#   and output size, as ratios; the aim is at most 1.0 x the time and 1.1 x the size (JPEG: the
#   source plus under 2 KB);
# - a rectangle and a text line over every page of each real document (qmtool modelcall IN OUT)
#   against qpdf --overlay OVERLAY.pdf --repeat=1 -- IN OUT with the same drawing on its one page:
#   time and peak memory ratios; the aim is at most 1.5 x the time and 2 x the peak memory.
# Every PDF written is checked with qpdf --check.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in qpdf hyperfine convert tiff2pdf identify /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "model_pages: $tool not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] || { echo "model_pages: $qmtool missing"; exit 1; }
[ -d "$corpus/img" ] || { echo "model_pages: no corpus at $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
python3 - "$work/blank.pdf" <<'PY'
import sys
objs = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"]
out, offs = b"%PDF-1.4\n", []
for i, o in enumerate(objs):
    offs.append(len(out))
    out += f"{i + 1} 0 obj\n{o}\nendobj\n".encode()
x = len(out)
out += b"xref\n0 4\n0000000000 65535 f \n" + b"".join(f"{o:010d} 00000 n \n".encode() for o in offs)
out += f"trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n{x}\n%%EOF\n".encode()
open(sys.argv[1], "wb").write(out)
PY

check() {
  if ! qpdf --check "$1" >/dev/null 2>&1; then
    echo "model_pages: qpdf --check rejects $2"
    status=1
  fi
}

picture_peer=convert
if ! convert "$corpus/img/png/pngsuite-basn2c08.png" "$work/probe.pdf" >/dev/null 2>&1; then
  if command -v img2pdf >/dev/null; then
    picture_peer=img2pdf
    echo "model_pages: ImageMagick may not write PDF here (its security policy); img2pdf stands in"
  fi
fi

# Pictures: the largest few of each kind (start-up would hide the work on the small ones).
echo "model_pages: pictures to one-page PDFs (ratios ours / peer)"
for kind in jpeg:3 png:4 bmp:0 tiff:5; do
  dir=${kind%%:*}
  code=${kind##*:}
  mapfile -t files < <(ls -S "$corpus/img/$dir"/* 2>/dev/null | head -4)
  for f in "${files[@]}"; do
    name=$(basename "$f")
    read -r w h < <(identify -format "%w %h\n" "$f[0]" 2>/dev/null | head -1) || continue
    [ -n "${w:-}" ] || continue
    printf 'insert 2 %s %s\ndelete 1\nbegin overlay\nimage %s %s 0 0 %s %s\n' "$w" "$h" "$f" "$code" "$w" "$h" >"$work/calls.txt"
    if ! "$qmtool" modelcall "$work/blank.pdf" "$work/ours.pdf" <"$work/calls.txt" >/dev/null 2>&1; then
      echo "model_pages $name: modelcall refuses it"
      continue
    fi
    check "$work/ours.pdf" "$name"
    if [ "$dir" = tiff ]; then
      peer=(tiff2pdf -o "$work/peer.pdf" "$f")
    elif [ "$picture_peer" = img2pdf ]; then
      peer=(img2pdf -o "$work/peer.pdf" "$f")
    else
      peer=(convert "$f[0]" "$work/peer.pdf")
    fi
    "${peer[@]}" >/dev/null 2>&1 || { echo "model_pages $name: the peer refuses it"; continue; }
    hyperfine -N --warmup 1 --min-runs 5 --export-json "$work/h.json" \
      "bash -c '$qmtool modelcall $work/blank.pdf $work/ours.pdf < $work/calls.txt'" "bash -c '${peer[*]}'" >/dev/null 2>&1 ||
      { echo "model_pages $name: timing failed"; continue; }
    python3 - "$work/h.json" "$name" "$(stat -c %s "$work/ours.pdf")" "$(stat -c %s "$work/peer.pdf")" \
      "$(stat -c %s "$f")" "$dir" <<'PY'
import json, sys
ours, peer = (x["mean"] for x in json.load(open(sys.argv[1]))["results"])
o, p, src = (int(x) for x in sys.argv[3:6])
extra = f", JPEG overhead {o - src} bytes" if sys.argv[6] == "jpeg" else ""
print(f"model_pages {sys.argv[2]}: time {ours * 1000:.1f} / {peer * 1000:.1f} ms = {ours / peer:.2f}, "
      f"size {o} / {p} = {o / p:.2f}{extra}")
PY
  done
done

# Overlays on every page of the real documents.
echo "model_pages: an overlay on every page (ratios ours / qpdf --overlay)"
printf 'begin overlay\ntransparency 50 50\nfillcolor 255 0 0\nrect 20 20 220 120\nfill\ntext "Overlay" Helvetica 14 0000FF 30 60\n' \
  >"$work/draw.txt"
"$qmtool" modelcall "$work/blank.pdf" "$work/overlay.pdf" <"$work/draw.txt" >/dev/null
mapfile -t real < <(bench_real_files "$corpus")
for f in "${real[@]}"; do
  name=$(basename "$f")
  pages=$(qpdf --show-npages "$f" 2>/dev/null) || continue
  : >"$work/calls.txt"
  for ((p = 1; p <= pages; p++)); do
    echo "page $p" >>"$work/calls.txt"
    cat "$work/draw.txt" >>"$work/calls.txt"
  done
  if ! "$qmtool" modelcall "$f" "$work/ours.pdf" <"$work/calls.txt" >/dev/null 2>&1; then
    echo "model_pages $name: modelcall failed"
    status=1
    continue
  fi
  check "$work/ours.pdf" "$name"
  [ "$(qpdf --show-npages "$work/ours.pdf")" = "$pages" ] || { echo "model_pages $name: pages lost"; status=1; }
  hyperfine -N --warmup 1 --min-runs 3 --export-json "$work/h.json" \
    "bash -c '$qmtool modelcall $f $work/ours.pdf < $work/calls.txt'" \
    "bash -c 'qpdf --overlay $work/overlay.pdf --repeat=1 -- $f $work/peer.pdf'" >/dev/null 2>&1 ||
    { echo "model_pages $name: timing failed"; continue; }
  ours_kib=$(peak_kib bash -c "$qmtool modelcall $f $work/ours.pdf < $work/calls.txt")
  peer_kib=$(peak_kib qpdf --overlay "$work/overlay.pdf" --repeat=1 -- "$f" "$work/peer.pdf")
  python3 - "$work/h.json" "$name" "$pages" "$ours_kib" "$peer_kib" <<'PY'
import json, sys
ours, peer = (x["mean"] for x in json.load(open(sys.argv[1]))["results"])
o, p = int(sys.argv[4]), int(sys.argv[5])
print(f"model_pages {sys.argv[2]} ({sys.argv[3]} pages): time {ours * 1000:.0f} / {peer * 1000:.0f} ms = "
      f"{ours / peer:.2f}, peak memory {o // 1024} / {p // 1024} MiB = {o / p:.2f}")
PY
done
exit $status
