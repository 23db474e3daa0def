#!/usr/bin/env bash
# Every page of every pdf/real document saved by the object-level model (qmtool modelsave), drawn by
# pdftoppm against the source's page under the fidelity metric: the share of pages that pass, per
# document. The sweep is the test build's sampled test run over every page (QM_FULL_CORPUS=1).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${QM_BUILD:?QM_BUILD must name a release build folder}"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
tests=${QM_TEST_BUILD:-$here/../build/asan}/tests/test_tools
[ -x "$tests" ] || { echo "model_fidelity: no test build at $tests, skipped"; exit 0; }
[ -d "$corpus/pdf/real" ] || { echo "model_fidelity: no pdf/real in $corpus, skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
QM_FULL_CORPUS=1 QM_CORPUS_DIR="$corpus" "$tests" --gtest_filter='QmtoolModel.SavedRealManualsDrawAsTheirSources' \
  >"$work/sweep.txt" 2>&1 || status=1
grep -E '^model fidelity' "$work/sweep.txt" || true
[ "$status" = 0 ] || grep -E 'Failure|page [0-9]+:' "$work/sweep.txt" | head -40
exit $status
