#!/usr/bin/env bash
# The main road in the real window (bench_main_road, offscreen) on 2,195 real pages (pdf/real's
# pgfmanual and lilypond-internals joined by qmtool merge, checked by qpdf), as one JSON object:
# - open to first thumbnail (target under 0.3 s) and open to all thumbnails against mutool draw -r 36
#   of the same pages, one mutool per core on equal shares, both under taskset on the same cores, as
#   wall time and as CPU time (user + system of all threads or processes: steadier on a busy machine);
# - the longest gap of a 5 ms GUI-thread timer while the row loads and while it saves (target: none
#   over 50 ms);
# - the row's save against qpdf --empty --pages of the same one-page files; the saved size against
#   the source's;
# - the row's save against qmtool saverow of the same one-page files on the same cores: CPU time,
#   bytes written (the window's as the kernel counted its writes, saverow's as it reports them)
#   against the result's size, and whether the two results are the same bytes (trailer IDs aside);
# - peak RSS of ours (under 1 GiB; at the end of the load, and over load and save) and of one mutool;
# - with QM_FIRST_RUNS=N, N more opens to the first thumbnail only (each cancelled there, as the
#   Cancel button does), sorted: how the first thumbnail's time spreads from run to run; beside them
#   N runs of a lone mutool drawing the first page on the same cores, sorted.
# With a FILE argument, that document is the one loaded instead of the join.
# Usage: QM_BUILD=build/release [QM_FIRST_RUNS=N] main_road.sh [FILE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
program="$build/bench/bench_main_road"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in qpdf mutool taskset; do
  command -v "$tool" >/dev/null || { echo "main_road: $tool not installed, skipped"; exit 0; }
done
[ -x "$program" ] && [ -x "$qmtool" ] || { echo "main_road: $program or $qmtool missing"; exit 1; }
a="$corpus/pdf/real/debian-texlive-pgfmanual.pdf" b="$corpus/pdf/real/debian-lilypond-internals.pdf"
[ -f "$a" ] && [ -f "$b" ] || { echo "main_road: pgfmanual or lilypond-internals missing, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 1 ]; then
  cp "$1" "$work/joined.pdf"
else
  "$qmtool" merge "$a" "$b" "$work/joined.pdf" >/dev/null
fi
qpdf --check "$work/joined.pdf" >/dev/null
pages=$(qpdf --show-npages "$work/joined.pdf")
cores=$(nproc)
workers=$((cores < 8 ? cores : 8))
cpus="0-$((workers - 1))"

# Ours: the window on the first $workers cores, with its peak RSS.
taskset -c "$cpus" /usr/bin/time -o "$work/ours.time" -f "%M" "$program" "$work/joined.pdf" "$work/saved.pdf" \
  >"$work/ours.json"
qpdf --check "$work/saved.pdf" >/dev/null

# mutool: one process per core on an equal share of the pages, on the same cores.
start=$(date +%s.%N)
for ((i = 0; i < workers; i++)); do
  from=$((i * pages / workers + 1)) to=$(((i + 1) * pages / workers))
  [ "$from" -le "$to" ] || continue
  taskset -c "$i" /usr/bin/time -o "$work/mutool$i.time" -f "%M %U %S" \
    mutool draw -q -r 36 -o "$work/m$i-%d.pnm" "$work/joined.pdf" "$from-$to" >/dev/null 2>&1 &
done
wait
mutool_s=$(echo "$(date +%s.%N) - $start" | bc -l)
mutool_kib=$(awk '{ print $1 }' "$work"/mutool*.time | sort -n | tail -1)
mutool_cpu=$(awk '{ s += $2 + $3 } END { printf "%.3f", s }' "$work"/mutool*.time)
rm -f "$work"/m*.pnm

# The same pages as one-page files joined by qpdf.
mkdir "$work/pages"
"$qmtool" cutrow "$work/joined.pdf" "$work/pages" >/dev/null
start=$(date +%s.%N)
qpdf --empty --pages "$work"/pages/page-*.pdf -- "$work/qpdf.pdf"
qpdf_s=$(echo "$(date +%s.%N) - $start" | bc -l)
# The same one-page files saved by qmtool saverow, on the same cores.
taskset -c "$cpus" /usr/bin/time -o "$work/saverow.time" -f "%U %S" \
  "$qmtool" saverow --temp "$work" "$work/saverow.pdf" "$work"/pages/page-*.pdf >"$work/saverow.json"
saverow_cpu=$(awk '{ printf "%.3f", $1 + $2 }' "$work/saverow.time")
saverow_written=$(sed -n 's/.*"bytes_written":\([0-9]*\).*/\1/p' "$work/saverow.json")
# Trailer IDs are new at every write.
without_id() { sed -E 's#/ID \[ <[0-9A-F]+> <[0-9A-F]+> \]#/ID#' "$1"; }
same=false
cmp -s <(without_id "$work/saved.pdf") <(without_id "$work/saverow.pdf") && same=true

# Opens to the first thumbnail only, sorted, each beside a lone mutool drawing the first page (its
# whole process, from the file) on the same cores.
firsts="" lones=""
for ((i = 0; i < ${QM_FIRST_RUNS:-0}; i++)); do
  firsts+="$(taskset -c "$cpus" "$program" --first "$work/joined.pdf" | sed -n 's/.*"first_thumbnail_s":\([0-9.]*\).*/\1/p') "
  start=$(date +%s.%N)
  taskset -c "$cpus" mutool draw -q -r 36 -o "$work/lone.pnm" "$work/joined.pdf" 1 >/dev/null 2>&1
  lones+="$(echo "$(date +%s.%N) - $start" | bc -l | awk '{ printf "%.3f", $1 }') "
done
firsts=$(echo "$firsts" | tr ' ' '\n' | sed '/^$/d' | sort -n | paste -sd, -)
lones=$(echo "$lones" | tr ' ' '\n' | sed '/^$/d' | sort -n | paste -sd, -)

ours=$(cat "$work/ours.json")
field() { echo "$ours" | sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }
all=$(field all_thumbnails_s) save=$(field save_s) load_cpu=$(field load_cpu_s)
save_cpu=$(field save_cpu_s) save_written=$(field save_bytes_written) saved_size=$(stat -c %s "$work/saved.pdf")
printf '{"pages":%d,"workers":%d,"first_thumbnail_s":%s,"all_thumbnails_s":%s,"mutool_s":%.3f,' \
  "$pages" "$workers" "$(field first_thumbnail_s)" "$all" "$mutool_s"
printf '"open_vs_mutool":%.2f,"load_cpu_s":%s,"mutool_cpu_s":%s,"open_cpu_vs_mutool":%.2f,' \
  "$(echo "$all / $mutool_s" | bc -l)" "$load_cpu" "$mutool_cpu" "$(echo "$load_cpu / $mutool_cpu" | bc -l)"
printf '"load_longest_gap_ms":%s,"save_s":%s,"save_longest_gap_ms":%s,' \
  "$(field load_longest_gap_ms)" "$save" "$(field save_longest_gap_ms)"
printf '"save_cpu_s":%s,"saverow_cpu_s":%s,"save_cpu_vs_saverow":%.2f,' \
  "$save_cpu" "$saverow_cpu" "$(echo "$save_cpu / $saverow_cpu" | bc -l)"
printf '"save_bytes_written":%s,"saverow_bytes_written":%s,"save_written_vs_size":%.2f,"saverow_written_vs_size":%.2f,' \
  "$save_written" "$saverow_written" "$(echo "$save_written / $saved_size" | bc -l)" \
  "$(echo "$saverow_written / $(stat -c %s "$work/saverow.pdf")" | bc -l)"
printf '"save_same_as_saverow":%s,' "$same"
printf '"qpdf_save_s":%.3f,"save_vs_qpdf":%.2f,"saved_size_vs_source":%.2f,"load_peak_rss_kib":%s,"peak_rss_kib":%d,' \
  "$qpdf_s" "$(echo "$save / $qpdf_s" | bc -l)" \
  "$(echo "$(stat -c %s "$work/saved.pdf") / $(stat -c %s "$work/joined.pdf")" | bc -l)" \
  "$(field load_peak_rss_kib)" "$(cat "$work/ours.time")"
printf '"mutool_peak_rss_kib":%d%s%s}\n' "$mutool_kib" "${firsts:+,\"first_thumbnail_runs_s\":[$firsts]}" \
  "${lones:+,\"lone_mutool_first_page_runs_s\":[$lones]}"
