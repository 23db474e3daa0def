#!/usr/bin/env bash
# One line after a test run: how many corpus tests were skipped and why, from the notes the tests
# leave in BUILD_DIR/corpus-skipped.txt ("Suite.Test<TAB>reason" per line). Silent when none was.
# Usage: scripts/corpus-skips.sh BUILD_DIR
set -euo pipefail
log="$1/corpus-skipped.txt"
[ -s "$log" ] || exit 0
count=$(cut -f1 "$log" | sort -u | wc -l)
reasons=$(cut -f2 "$log" | sort | uniq -c | sort -rn | head -n 3 |
  awk '{n = $1; $1 = ""; sub(/^ /, ""); printf "%s%s (%d)", (NR > 1 ? "; " : ""), $0, n}')
echo "corpus: $count corpus tests skipped: $reasons. The corpus is expected at ../shared/corpus beside" \
  "the checkout, or where QM_CORPUS_DIR says (README); with CI set they fail instead."
