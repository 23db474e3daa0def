#!/usr/bin/env bash
# The object layer's filters read byte by byte against pdfbase's decoders called directly, on every
# Flate stream of the real manuals; the ratio should stay at or below 1.5.
set -euo pipefail
"$QM_BUILD/bench/bench_cos_filters" "$QM_CORPUS_DIR"/pdf/real/*.pdf
