#!/usr/bin/env bash
# Extracts the TrueType and OpenType programs of the corpus with qmtool and times bench_fonts on them.
# Run by bench/run.sh with $QM_BUILD set to a release build folder.
set -uo pipefail
build=${QM_BUILD:?}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/corpus.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while IFS= read -r pdf; do
  timeout 60 "$build/tools/qmtool/qmtool" fontfiles "$pdf" 2>/dev/null |
    grep -o '"object": [0-9]*, "entry": "FontFile[23]"' | grep -o '^"object": [0-9]*' | grep -o '[0-9]*' |
    while read -r obj; do
      timeout 60 "$build/tools/qmtool/qmtool" fontfiles "$pdf" "$obj" "$work/$(basename "$pdf").$obj" 2>/dev/null
    done
done < <(find "$(bench_corpus_dir)/pdf" -name '*.pdf' | sort)
fonts=()
for f in "$work"/*; do
  head -c 4 "$f" | grep -qaE $'^(\x00\x01\x00\x00|true|OTTO)' && fonts+=("$f")
done
"$build/bench/bench_fonts" "${fonts[@]}"
