#!/usr/bin/env bash
# qmtool xref against qpdf --show-xref (whole processes) on the largest corpus file, on a
# 2,000-page file built with qpdf from corpus pages and on every real document of pdf/real. Prints each mean and the ratio ours / qpdf.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in qpdf hyperfine; do
  command -v "$tool" >/dev/null || { echo "xref: $tool not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] || { echo "xref: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf/large" ] || { echo "xref: no corpus at $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

largest=$(ls -S "$corpus"/pdf/large/*.pdf | head -n 1)

# 2,000 pages: the corpus file with most pages among those qpdf checks clean, repeated.
source_pdf="$corpus/pdf/large/pdfcpu-WaldenFull.pdf"
[ -f "$source_pdf" ] || source_pdf=$largest
bench_pages 2000 "$source_pdf" "$work/pages2000.pdf"

mapfile -t real < <(bench_real_files "$corpus")

status=0
for f in "$largest" "$work/pages2000.pdf" "${real[@]}"; do
  # Both must list the same rows, or the timing compares different work.
  "$qmtool" xref "$f" > "$work/ours.txt"
  qpdf --show-xref "$f" | grep -E 'compressed;' > "$work/theirs.txt" || true
  if ! cmp -s <(sort "$work/ours.txt") <(sort "$work/theirs.txt"); then
    echo "xref: listings differ for $(basename "$f")"
    status=1
  fi
  hyperfine -N --warmup 3 --min-runs 15 --export-json "$work/h.json" \
    "$qmtool xref $f" "qpdf --show-xref $f" > /dev/null
  python3 - "$work/h.json" "$(basename "$f")" "$(stat -c %s "$f")" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, theirs = r[0]["mean"], r[1]["mean"]
print(f"xref {sys.argv[2]} ({int(sys.argv[3]) // 1024} KiB): qmtool {ours * 1000:.1f} ms, "
      f"qpdf {theirs * 1000:.1f} ms, ratio {ours / theirs:.2f}")
PY
done
exit $status
