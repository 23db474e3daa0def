#!/usr/bin/env bash
# Times bench_fonts on the TrueType and OpenType programs embedded in the corpus PDFs (taken out in
# process: one load per file, where one qmtool run per program loaded each file again for every font).
# Run by bench/run.sh with $QM_BUILD set to a release build folder.
set -uo pipefail
build=${QM_BUILD:?}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/corpus.sh"
mapfile -t pdfs < <(find "$(bench_corpus_dir)/pdf" -name '*.pdf' | sort)
"$build/bench/bench_fonts" "${pdfs[@]}"
