#!/usr/bin/env bash
# A text stamp on every page of each real document, saved (qmtool modelcall with one stamp call a
# page: field dictionaries, appearance stream, graphics state and font per page) against qpdf laying a
# one-page stamp over every page (qpdf IN --overlay STAMP.pdf --repeat=1 -- OUT), whole processes:
# mean time (hyperfine), peak memory (/usr/bin/time -v) and their ratios. The stamp file qpdf lays is
# our own stamp on an empty page, flattened into page content by qpdf. Our copy must pass
# qpdf --check with the source's page count. Aims: at most 1.5 x qpdf's time and 2 x its peak memory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in qpdf hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "stamp_overlay: $tool not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] || { echo "stamp_overlay: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf/real" ] || { echo "stamp_overlay: no corpus at $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t real < <(bench_real_files "$corpus")
stamp_call='100 100 300 160 "Approved (draft)" "" --transparency 40 --bg FFEE88 --border CC0000 2 0 --font Helvetica 24 CC0000'

# The peer's stamp: ours on an empty page, its appearance made page content.
python3 - "$work/blank.pdf" <<'PY'
import sys
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"]
out, offsets = b"%PDF-1.4\n", []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
echo "stamp 1 $stamp_call" | "$qmtool" modelcall "$work/blank.pdf" "$work/stamp-annot.pdf" >/dev/null
qpdf --flatten-annotations=all "$work/stamp-annot.pdf" "$work/stamp.pdf"

status=0
for f in "${real[@]}"; do
  name=$(basename "$f")
  pages=$(qpdf --show-npages "$f")
  for p in $(seq "$pages"); do echo "stamp $p $stamp_call"; done > "$work/calls.txt"
  ours="bash -c '\"\$0\" modelcall \"\$1\" \"\$2\" < \"\$3\" > /dev/null' $qmtool $f $work/ours.pdf $work/calls.txt"
  peer="qpdf $f --overlay $work/stamp.pdf --repeat=1 -- $work/peer.pdf"
  if ! eval "$ours"; then
    echo "stamp_overlay: qmtool modelcall failed on $name"
    status=1
    continue
  fi
  if ! timeout 600 qpdf --check "$work/ours.pdf" >/dev/null 2>&1; then
    echo "stamp_overlay: qpdf --check rejects the stamped copy of $name"
    status=1
  fi
  if [ "$(qpdf --show-npages "$work/ours.pdf")" != "$pages" ]; then
    echo "stamp_overlay: the stamped copy of $name lost pages"
    status=1
  fi
  hyperfine -N --warmup 1 --min-runs 3 --export-json "$work/h.json" "$ours" "$peer" > /dev/null 2>&1 ||
    hyperfine --warmup 1 --min-runs 3 --export-json "$work/h.json" "$ours" "$peer" > /dev/null
  ours_kib=$(/usr/bin/time -v bash -c '"$0" modelcall "$1" "$2" < "$3" > /dev/null' "$qmtool" "$f" "$work/ours.pdf" \
    "$work/calls.txt" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
  peer_kib=$(peak_kib qpdf "$f" --overlay "$work/stamp.pdf" --repeat=1 -- "$work/peer.pdf")
  python3 - "$work/h.json" "$name" "$pages" "$ours_kib" "$peer_kib" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, peer = (x["mean"] for x in r)
ok, pk = int(sys.argv[4]), int(sys.argv[5])
print(f"stamp_overlay {sys.argv[2]} ({sys.argv[3]} pages): time ours {ours * 1000:.1f} ms, qpdf --overlay "
      f"{peer * 1000:.1f} ms, ratio {ours / peer:.2f} (aim 1.5); peak memory ours {ok // 1024} MiB, qpdf "
      f"{pk // 1024} MiB, ratio {ok / pk:.2f} (aim 2)")
PY
done
exit $status
