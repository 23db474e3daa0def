#!/usr/bin/env bash
# The object layer's load and full save (qmtool cossave IN OUT) against qpdf IN OUT, whole
# processes, on the largest corpus file and on every real document of pdf/real: mean time
# (hyperfine) and peak memory (/usr/bin/time -v), each with the ratio ours / qpdf, and our peak
# against the file size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in qpdf hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "cos_load_save: $tool not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] || { echo "cos_load_save: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf" ] || { echo "cos_load_save: no corpus at $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

largest=$(find "$corpus/pdf" -name '*.pdf' -type f -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
mapfile -t real < <(bench_real_files "$corpus")

status=0
for f in "$largest" "${real[@]}"; do
  "$qmtool" cossave "$f" "$work/ours.pdf" >/dev/null || {
    echo "cos_load_save: qmtool cossave failed on $(basename "$f")"
    status=1
    continue
  }
  if [ "$(qpdf --show-npages "$work/ours.pdf")" != "$(qpdf --show-npages "$f")" ]; then
    echo "cos_load_save: the saved copy of $(basename "$f") lost pages"
    status=1
  fi
  hyperfine -N --warmup 1 --min-runs 5 --export-json "$work/h.json" \
    "$qmtool cossave $f $work/ours.pdf" "qpdf $f $work/theirs.pdf" > /dev/null
  ours_kib=$(peak_kib "$qmtool" cossave "$f" "$work/ours.pdf")
  theirs_kib=$(peak_kib qpdf "$f" "$work/theirs.pdf")
  python3 - "$work/h.json" "$(basename "$f")" "$(stat -c %s "$f")" "$ours_kib" "$theirs_kib" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, theirs = r[0]["mean"], r[1]["mean"]
size, om, tm = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
print(f"cos_load_save {sys.argv[2]} ({size // 1024} KiB): time qmtool {ours * 1000:.1f} ms, qpdf {theirs * 1000:.1f} ms, "
      f"ratio {ours / theirs:.2f}; peak memory qmtool {om // 1024} MiB, qpdf {tm // 1024} MiB, ratio {om / tm:.2f}, "
      f"qmtool peak / file size {om * 1024 / size:.2f}")
PY
done
exit $status
