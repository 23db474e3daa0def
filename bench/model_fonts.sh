#!/usr/bin/env bash
# The object-level model loading every font of every page of each real document through its font
# factory (qmtool modelfonts FILE all) against pdffonts FILE, which loads them too: mean time
# (hyperfine), peak memory (/usr/bin/time -v) and the ratios. The aim: at most 1.0 x pdffonts' time
# and 1.5 x its peak memory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in pdffonts hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "model_fonts: $tool not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] || { echo "model_fonts: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf/real" ] || { echo "model_fonts: no corpus at $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t real < <(bench_real_files "$corpus")

status=0
for f in "${real[@]}"; do
  name=$(basename "$f")
  if ! "$qmtool" modelfonts "$f" all >/dev/null; then
    echo "model_fonts: qmtool modelfonts failed on $name"
    status=1
    continue
  fi
  hyperfine -N --warmup 1 --min-runs 5 --export-json "$work/h.json" \
    "$qmtool modelfonts $f all" "pdffonts $f" > /dev/null
  ours_kib=$(peak_kib "$qmtool" modelfonts "$f" all)
  peer_kib=$(peak_kib pdffonts "$f")
  python3 - "$work/h.json" "$name" "$ours_kib" "$peer_kib" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, peer = (x["mean"] for x in r)
om, pm = (int(x) for x in sys.argv[3:5])
print(f"model_fonts {sys.argv[2]}: time modelfonts {ours * 1000:.1f} ms, pdffonts {peer * 1000:.1f} ms, "
      f"ratio {ours / peer:.2f}; peak memory {om // 1024} MiB against {pm // 1024} MiB, ratio {om / pm:.2f}")
PY
done
exit $status
