#!/usr/bin/env bash
# The object-level document model opening, walking and saving each real document (qmtool modelsave
# IN OUT) against the object layer's own load and save (qmtool cossave IN OUT) and qpdf IN OUT, whole
# processes: mean time (hyperfine), peak memory (/usr/bin/time -v), the ratios against both, and a
# check that the model's copy passes qpdf --check with the source's page count. The model's aim is at
# most 1.2 x cossave's time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in qpdf hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "model_save: $tool not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] || { echo "model_save: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf/real" ] || { echo "model_save: no corpus at $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t real < <(bench_real_files "$corpus")

status=0
for f in "${real[@]}"; do
  name=$(basename "$f")
  if ! "$qmtool" modelsave "$f" "$work/model.pdf" >/dev/null; then
    echo "model_save: qmtool modelsave failed on $name"
    status=1
    continue
  fi
  if ! timeout 300 qpdf --check "$work/model.pdf" >/dev/null 2>&1; then
    echo "model_save: qpdf --check rejects the model's copy of $name"
    status=1
  fi
  if [ "$(qpdf --show-npages "$work/model.pdf")" != "$(qpdf --show-npages "$f")" ]; then
    echo "model_save: the model's copy of $name lost pages"
    status=1
  fi
  hyperfine -N --warmup 1 --min-runs 5 --export-json "$work/h.json" \
    "$qmtool modelsave $f $work/model.pdf" "$qmtool cossave $f $work/cos.pdf" "qpdf $f $work/qpdf.pdf" > /dev/null
  model_kib=$(peak_kib "$qmtool" modelsave "$f" "$work/model.pdf")
  cos_kib=$(peak_kib "$qmtool" cossave "$f" "$work/cos.pdf")
  qpdf_kib=$(peak_kib qpdf "$f" "$work/qpdf.pdf")
  python3 - "$work/h.json" "$name" "$model_kib" "$cos_kib" "$qpdf_kib" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
model, cos, qpdf = (x["mean"] for x in r)
mm, cm, qm = (int(x) for x in sys.argv[3:6])
print(f"model_save {sys.argv[2]}: time modelsave {model * 1000:.1f} ms, cossave {cos * 1000:.1f} ms, "
      f"qpdf {qpdf * 1000:.1f} ms, ratio to cossave {model / cos:.2f}, to qpdf {model / qpdf:.2f}; "
      f"peak memory modelsave {mm // 1024} MiB, cossave {cm // 1024} MiB, qpdf {qm // 1024} MiB")
PY
done
exit $status
