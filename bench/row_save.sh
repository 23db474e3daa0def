#!/usr/bin/env bash
# The workspace's roads through the facade against qpdf, in one run:
# - qmtool saverow (merges two at a time, extending the output in place) of 50, 200, 1,000 and 2,415
#   pages cut from pdf/real against one qpdf --empty --pages run over the same files: time ratio,
#   time per page, bytes saverow wrote (page 1's copy and the merges) against the result, peak RSS of
#   each;
# - qmtool cutrow (one extraction per page through one facade) of each pdf/real document against
#   qpdf --split-pages;
# - each pdf/real document cut by cutrow and saved by saverow: its size against the source's, the
#   bytes saverow wrote against it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
command -v qpdf >/dev/null || { echo "row_save: qpdf not installed, skipped"; exit 0; }
[ -x "$qmtool" ] || { echo "row_save: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf/real" ] || { echo "row_save: no pdf/real in $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "wall cpu peak_kib" of one run.
timed() {
  /usr/bin/time -o "$work/time" -f "%e %U %S %M" "$@" >"$work/out" 2>/dev/null
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time"
}
ratio() { if [ "$(echo "$2 > 0" | bc -l)" = 1 ]; then echo "scale=2; $1 / $2" | bc -l; else echo "n/a"; fi; }
field() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" "$work/out"; }
status=0
# The save writes at most three times what it keeps.
written_at_most_3x() {
  [ "$1" -le $((3 * $2)) ] || { echo "  wrote $1 bytes, over three times the result's $2"; status=1; }
}

# saverow against qpdf --empty --pages.
long="$corpus/pdf/real/debian-lilypond-internals.pdf"
bench_pages 2415 "$long" "$work/lilypond-2415.pdf"
mkdir -p "$work/cut2415" "$work/temp"
"$qmtool" cutrow "$work/lilypond-2415.pdf" "$work/cut2415" >/dev/null
mapfile -t all < <(find "$work/cut2415" -name 'page-*.pdf' | sort)
per200=""
for n in 50 200 1000 2415; do
  pages=("${all[@]:0:$n}")
  read -r ow oc om < <(timed "$qmtool" saverow --temp "$work/temp" "$work/ours.pdf" "${pages[@]}")
  written=$(field bytes_written) extended=$(field extended) full=$(field full)
  read -r tw tc tm < <(timed qpdf --empty --pages "${pages[@]}" -- "$work/theirs.pdf")
  size=$(stat -c %s "$work/ours.pdf") theirs=$(stat -c %s "$work/theirs.pdf")
  per=$(echo "scale=3; 1000 * $ow / $n" | bc -l)
  [ "$n" = 200 ] && per200=$per
  echo "saverow $n pages: qmtool ${ow}s (cpu ${oc}s, ${om} KiB), qpdf ${tw}s (cpu ${tc}s, ${tm} KiB):" \
    "ratio wall $(ratio "$ow" "$tw") cpu $(ratio "$oc" "$tc") rss $(ratio "$om" "$tm"); ${per} ms a page;" \
    "merges $extended extended, $full full; written $written bytes for $size ($(ratio "$written" "$size")x);" \
    "size against qpdf's $(ratio "$size" "$theirs")"
  qpdf --check "$work/ours.pdf" >/dev/null 2>&1 || { echo "  qpdf --check fails"; status=1; }
  written_at_most_3x "$written" "$size"
done
[ -n "$per200" ] && echo "time a page at 2415 against 200: $(ratio "$per" "$per200")"

# cutrow against qpdf --split-pages, and the saved row against its source.
while IFS= read -r f; do
  name=$(basename "$f")
  rm -rf "$work/ours" "$work/theirs"
  mkdir -p "$work/ours" "$work/theirs"
  read -r ow oc _ < <(timed "$qmtool" cutrow "$f" "$work/ours")
  readers=$(field readers) n=$(field pages)
  read -r tw tc _ < <(timed qpdf --split-pages "$f" "$work/theirs/page-%d.pdf")
  echo "cutrow $name ($n pages, readers $readers): qmtool ${ow}s (cpu ${oc}s), qpdf ${tw}s (cpu ${tc}s):" \
    "ratio wall $(ratio "$ow" "$tw") cpu $(ratio "$oc" "$tc")"
  mapfile -t cut < <(find "$work/ours" -name 'page-*.pdf' | sort)
  read -r sw sc _ < <(timed "$qmtool" saverow --temp "$work/temp" "$work/row.pdf" "${cut[@]}")
  size=$(stat -c %s "$work/row.pdf") source_size=$(stat -c %s "$f")
  cut_total=$(cat "${cut[@]}" | wc -c)
  written=$(field bytes_written)
  echo "  saved row: $size bytes for the source's $source_size ($(ratio "$size" "$source_size")x) in ${sw}s," \
    "written $written bytes ($(ratio "$written" "$size")x);" \
    "the one-page files hold $cut_total bytes ($(ratio "$cut_total" "$source_size")x);" \
    "objects: source $(qpdf --show-xref "$f" 2>/dev/null | grep -vc 'free' || true)," \
    "row $(qpdf --show-xref "$work/row.pdf" 2>/dev/null | grep -vc 'free' || true)"
  qpdf --check "$work/row.pdf" >/dev/null 2>&1 || { echo "  qpdf --check fails"; status=1; }
  written_at_most_3x "$written" "$size"
  # The same one-page files joined by qpdf, in this run.
  read -r qw qc _ < <(timed qpdf --empty --pages "${cut[@]}" -- "$work/row-qpdf.pdf")
  qsize=$(stat -c %s "$work/row-qpdf.pdf")
  echo "  against qpdf --empty --pages of the same files (${qw}s, cpu ${qc}s, $qsize bytes): ours cpu ${sc}s;" \
    "time wall $(ratio "$sw" "$qw")x cpu $(ratio "$sc" "$qc")x, size $(ratio "$size" "$qsize")x;" \
    "header $(head -c 8 "$work/row.pdf" | tr -d '%')"
  saved_pages=$(qpdf --show-npages "$work/row.pdf" 2>/dev/null || echo 0)
  [ "$saved_pages" = "$n" ] || { echo "  the saved row has $saved_pages pages, not $n"; status=1; }
  # Sampled pages drawn by pdftoppm at 20 dpi: the saved row's against the one-page file's.
  if command -v pdftoppm >/dev/null; then
    differ=0 sampled=0
    for p in $(seq 1 $(( (n + 11) / 12 )) "$n") "$n"; do
      f_in=${cut[$((p - 1))]}
      timeout 120 pdftoppm -r 20 -f "$p" -l "$p" -singlefile "$work/row.pdf" "$work/saved" 2>/dev/null || continue
      timeout 120 pdftoppm -r 20 -singlefile "$f_in" "$work/input" 2>/dev/null || continue
      sampled=$((sampled + 1))
      cmp -s "$work/saved.ppm" "$work/input.ppm" || differ=$((differ + 1))
    done
    echo "  pages drawn as their one-page files: $((sampled - differ)) of $sampled sampled"
    [ "$differ" = 0 ] || status=1
  fi
done < <(bench_real_files "$corpus")
exit $status
