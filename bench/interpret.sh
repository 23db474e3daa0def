#!/usr/bin/env bash
# Page content interpretation on real manuals: every page set up and interpreted onto a device that
# draws nothing, against `mutool trace` on the same pages (which also loads fonts and images, so the
# ratio flatters mutool's peers less than it seems). Prints times and the ratio ours / mutool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
bench="$build/bench/bench_interpret"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
command -v mutool >/dev/null || { echo "interpret: mutool not installed, skipped"; exit 0; }
[ -x "$bench" ] || { echo "interpret: $bench missing"; exit 1; }
[ -d "$corpus/pdf/real" ] || { echo "interpret: no corpus at $corpus, skipped"; exit 0; }

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
for f in "$corpus"/pdf/real/*.pdf; do
  out=$("$bench" "$f") || continue
  ours=$(echo "$out" | cut -d' ' -f1)
  theirs=$(seconds timeout 600 mutool trace "$f")
  echo "interpret $(basename "$f") ($(echo "$out" | cut -d' ' -f2-)): ours ${ours}s, mutool trace ${theirs}s, ratio $(echo "scale=3; $ours / $theirs" | bc -l)"
done
