#!/usr/bin/env bash
# The scan that rebuilds a damaged file's object index, as the engine (qmtool info) and the object
# layer (qmtool model) meet it, against mutool info and mutool show (its trailer) on the same files:
# files of 10 and 100 MB (QM_REBUILD_SIZES, in MB) of one page and then "stream" keywords none of
# which ends, and the 20 largest PDFs of the corpus with their startxref pointing into their header.
# With QM_BASE_BUILD naming a release build of another revision, its qmtool runs beside ours. Each
# command runs QM_REBUILD_REPEAT (3) times, ours, the base's and mutool's interleaved so that load on
# the machine falls on all alike. Prints the load average, then per file the CPU seconds (user +
# system, summed over the runs) and the ratios ours / base and ours / mutool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
# shellcheck source=lib/timing.sh
source "$here/lib/timing.sh"
qmtool="${QM_BUILD:?QM_BUILD must name a release build folder}/tools/qmtool/qmtool"
base=${QM_BASE_BUILD:+$QM_BASE_BUILD/tools/qmtool/qmtool}
repeat=${QM_REBUILD_REPEAT:-3}
corpus=$(bench_corpus_dir)
bench_ready rebuild_scan "$qmtool" "$base" mutool python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A page, then one object of "stream" keywords after dictionaries whose Length names no object, none
# of them ended before the next object's header; no cross-reference index.
python3 - "$work" "${QM_REBUILD_SIZES:-10 100}" <<'PY'
import sys
work, sizes = sys.argv[1], [int(s) for s in sys.argv[2].split()]
head = (b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        b"2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        b"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n4 0 obj\n")
unit = b"<< /Length 9 0 R >>\nstream\n"
tail = b"\n5 0 obj\n(end)\nendobj\ntrailer\n<< /Root 1 0 R /Size 6 >>\n%%EOF\n"
for mb in sizes:
    count = (mb * 1000000 - len(head) - len(tail)) // len(unit)
    with open(f"{work}/keywords-{mb}MB.pdf", "wb") as f:
        f.write(head)
        for _ in range(count // 4096):
            f.write(unit * 4096)
        f.write(unit * (count % 4096) + tail)
PY

# The largest corpus PDFs, their last startxref leading into the header.
mkdir -p "$work/broken"
while read -r f; do
  python3 - "$f" "$work/broken/$(basename "$f")" <<'PY' || true
import re, sys
data = open(sys.argv[1], "rb").read()
at = data.rfind(b"startxref")
m = re.compile(rb"startxref\s*\d+").match(data, at) if at >= 0 else None
if not m:
    sys.exit(1)
open(sys.argv[2], "wb").write(data[:at] + b"startxref\n1" + data[m.end():])
PY
done < <(find "$corpus/pdf" -name '*.pdf' -type f -printf '%s %p\n' 2>/dev/null | sort -rn | head -n 20 | cut -d' ' -f2-)


echo "rebuild_scan: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "rebuild_scan: CPU s over $repeat runs: ours${base:+ / base} / mutool (ratios ours/${base:+base, ours/}mutool)"
total="0 0 0 0 0 0"
for f in "$work"/keywords-*.pdf "$work"/broken/*.pdf; do
  [ -f "$f" ] || continue
  oi=0 bi=0 mi=0 om=0 bm=0 ms=0
  for _ in $(seq "$repeat"); do
    oi=$(bench_add "$oi" "$(bench_cpu "$qmtool" info "$f")")
    [ -n "$base" ] && bi=$(bench_add "$bi" "$(bench_cpu "$base" info "$f")")
    mi=$(bench_add "$mi" "$(bench_cpu mutool info "$f")")
    om=$(bench_add "$om" "$(bench_cpu "$qmtool" model "$f")")
    [ -n "$base" ] && bm=$(bench_add "$bm" "$(bench_cpu "$base" model "$f")")
    ms=$(bench_add "$ms" "$(bench_cpu mutool show "$f" trailer)")
  done
  size=$(awk -v b="$(stat -c %s "$f")" 'BEGIN { printf "%.1f", b / 1e6 }')
  if [ -n "$base" ]; then
    echo "  $(basename "$f") (${size} MB): info $oi / $bi / $mi ($(bench_ratio "$oi" "$bi"), $(bench_ratio "$oi" "$mi"));" \
      "model $om / $bm, mutool show $ms ($(bench_ratio "$om" "$bm"), $(bench_ratio "$om" "$ms"))"
  else
    echo "  $(basename "$f") (${size} MB): info $oi / $mi ($(bench_ratio "$oi" "$mi")); model $om, mutool show $ms ($(bench_ratio "$om" "$ms"))"
  fi
  case $f in
    */broken/*) total=$(echo "$total $oi $bi $mi $om $bm $ms" | awk '{ for (i = 1; i <= 6; i++) printf "%.3f ", $i + $(i + 6) }') ;;
  esac
done
read -r oi bi mi om bm ms <<<"$total"
if [ -n "$base" ]; then
  echo "  all corpus files: info $oi / $bi / $mi ($(bench_ratio "$oi" "$bi"), $(bench_ratio "$oi" "$mi"));" \
    "model $om / $bm, mutool show $ms ($(bench_ratio "$om" "$bm"), $(bench_ratio "$om" "$ms"))"
else
  echo "  all corpus files: info $oi / $mi ($(bench_ratio "$oi" "$mi")); model $om, mutool show $ms ($(bench_ratio "$om" "$ms"))"
fi
echo "rebuild_scan: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
