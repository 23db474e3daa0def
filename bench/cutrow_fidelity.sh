#!/usr/bin/env bash
# Every page of every pdf/real document cut by qmtool cutrow, drawn by pdftoppm at the fidelity
# metric's resolution against the source's page: the share of pages that pass, per document. The
# sweep is the test build's sampled test run over every page (QM_FULL_CORPUS=1).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${QM_BUILD:?QM_BUILD must name a release build folder}"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
tests=${QM_TEST_BUILD:-$here/../build/asan}/tests/test_tools
[ -x "$tests" ] || { echo "cutrow_fidelity: no test build at $tests, skipped"; exit 0; }
[ -d "$corpus/pdf/real" ] || { echo "cutrow_fidelity: no pdf/real in $corpus, skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
QM_FULL_CORPUS=1 QM_CORPUS_DIR="$corpus" "$tests" --gtest_filter='QmtoolRow.CutRowOfRealManualsDrawsAsTheSource' \
  >"$work/sweep.txt" 2>&1 || status=1
grep -E '^cutrow fidelity' "$work/sweep.txt" || true
[ "$status" = 0 ] || grep -E 'Failure|page [0-9]+:' "$work/sweep.txt" | head -40
exit $status
