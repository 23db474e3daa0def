#!/usr/bin/env bash
# The lines after a test run on the checks that could not be made, from the notes the tests leave in
# BUILD_DIR ("Suite.Test<TAB>reason" per line): corpus-skipped.txt, the tests skipped for want of the
# corpus; oracle-skipped.txt, the tests that went without an oracle (a tool of scripts/deps.sh) they
# check with, missing or giving no answer; root-skipped.txt, the tests whose other user's part was
# played by the test's own user or left out, since only root can act as another; filesystem-skipped.txt,
# the tests that found no second file system to move or copy across, or none that keeps user
# attributes; system-skipped.txt, the tests whose check the kernel or the C library gives no means
# for. Silent when there are none. With CI set the corpus and the oracles are never skipped, nor the
# checks every CI machine can make (a file system with user attributes, a converter of the C
# library): those tests fail instead.
# Usage: scripts/test-skips.sh BUILD_DIR
set -euo pipefail

# What a log says: how many tests, and the three reasons given most often with their counts.
summary() {
  local count reasons
  count=$(cut -f1 "$1" | sort -u | wc -l)
  reasons=$(cut -f2 "$1" | sort | uniq -c | sort -rn | head -n 3 |
    awk '{n = $1; $1 = ""; sub(/^ /, ""); printf "%s%s (%d)", (NR > 1 ? "; " : ""), $0, n}')
  echo "$count" "$reasons"
}

# One closing line for LOG when it holds any note: "LABEL: N WHAT: the reasons. AFTER".
say() {
  local log=$1 label=$2 what=$3 after=$4 count reasons
  [ -s "$log" ] || return 0
  read -r count reasons < <(summary "$log")
  echo "$label: $count $what: $reasons. $after"
}

say "$1/corpus-skipped.txt" corpus "corpus tests skipped" \
  "The corpus is expected at ../shared/corpus beside the checkout, or where QM_CORPUS_DIR says (README); with CI set they fail instead."
say "$1/oracle-skipped.txt" oracles "tests skipped checks whose oracle is missing or gave no answer" \
  "\`make deps\` installs them (scripts/deps.sh); with CI set they fail instead."
say "$1/root-skipped.txt" root "tests played another user's part themselves or left it out" \
  "Only root can act as another user; run as root, \`make test\` makes those checks."
say "$1/filesystem-skipped.txt" "file systems" "tests found no file system their checks need" \
  "They look for one among the temp folders and memory file systems; as root they mount one of their own."
say "$1/system-skipped.txt" system "tests skipped checks the kernel or the C library gives no means for" \
  "A kernel's turn lengths come with Linux 6.12; the other checks fail instead with CI set."
