#!/usr/bin/env bash
# Inflate throughput: FlateDecompress against zlib's inflate on the same data, same run.
set -euo pipefail
"$QM_BUILD/bench/bench_inflate" "${QM_INFLATE_MB:-100}"
