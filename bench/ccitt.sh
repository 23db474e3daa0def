#!/usr/bin/env bash
# Fax decoding: the engine's decoder against libtiff's on the corpus's fax images (PDF image
# streams and TIFF strips); prints the time per image and the ratio ours/libtiff (below 1 = faster).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
corpus=${QM_CORPUS_DIR:-$here/../../shared/corpus}
if [ ! -d "$corpus" ]; then echo "ccitt: no corpus at $corpus"; exit 0; fi
"$QM_BUILD/bench/bench_ccitt" "$corpus"
