#!/usr/bin/env bash
# The Images tool in the real window (bench_image_import, offscreen) with the corpus's JPEG, PNG and
# TIFF files that become pages (every frame of a TIFF), up to the last thumbnail, against mutool
# convert of the same files plus pdftoppm -r 36 of its pages: one peer pipeline per core on equal
# shares of the files, both under taskset on the same cores. One JSON object: wall and CPU seconds
# of each and their ratios (target: at most 1.0x), the longest gap of a 5 ms GUI-thread timer
# during the import (target: none over 100 ms) and the peak RSS of ours and of the largest peer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
program="$build/bench/bench_image_import"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in mutool pdftoppm taskset bc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "image_import: $tool not installed, skipped"; exit 0; }
done
[ -x "$program" ] || { echo "image_import: $program missing"; exit 1; }
[ -d "$corpus/img" ] || { echo "image_import: no corpus images, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
workers=$((cores < 8 ? cores : 8))
cpus="0-$((workers - 1))"

# The files both sides make pages of: ours sorts them (each alone, untimed), then those mutool also
# converts are kept.
candidates=()
for kind in jpeg png tiff; do
  while IFS= read -r f; do candidates+=("$f"); done < <(find "$corpus/img/$kind" -type f | sort)
done
"$program" --sort "$work/ours.list" "${candidates[@]}" >/dev/null 2>&1
: >"$work/files.list"
while IFS= read -r f; do
  mutool convert -o "$work/probe.pdf" "$f" >/dev/null 2>&1 && echo "$f" >>"$work/files.list"
done <"$work/ours.list"
files=$(wc -l <"$work/files.list")

# Ours: the window on the first $workers cores, with its peak RSS.
taskset -c "$cpus" /usr/bin/time -o "$work/ours.time" -f "%M" "$program" "$work/files.list" >"$work/ours.json"

# The peer: each core converts its share of the files and draws their pages at 36 dpi.
peer() {
  local list=$1 out=$2 n=0
  while IFS= read -r f; do
    n=$((n + 1))
    mutool convert -o "$out-$n.pdf" "$f" >/dev/null 2>&1 || continue
    pdftoppm -r 36 "$out-$n.pdf" "$out-$n" >/dev/null 2>&1 || true
    rm -f "$out-$n".pdf "$out-$n"-*.ppm
  done <"$list"
}
export -f peer
start=$(date +%s.%N)
for ((i = 0; i < workers; i++)); do
  awk -v w="$workers" -v i="$i" '(NR - 1) % w == i' "$work/files.list" >"$work/share$i.list"
  taskset -c "$i" /usr/bin/time -o "$work/peer$i.time" -f "%M %U %S" \
    bash -c 'peer "$1" "$2"' _ "$work/share$i.list" "$work/p$i" &
done
wait
peer_s=$(echo "$(date +%s.%N) - $start" | bc -l)
peer_kib=$(awk '{ print $1 }' "$work"/peer*.time | sort -n | tail -1)
peer_cpu=$(awk '{ s += $2 + $3 } END { printf "%.3f", s }' "$work"/peer*.time)

ours=$(cat "$work/ours.json")
field() { echo "$ours" | sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }
all=$(field all_thumbnails_s) cpu=$(field cpu_s)
printf '{"files":%d,"pages":%s,"workers":%d,"all_thumbnails_s":%s,"peer_s":%.3f,"wall_vs_peer":%.2f,' \
  "$files" "$(field pages)" "$workers" "$all" "$peer_s" "$(echo "$all / $peer_s" | bc -l)"
printf '"cpu_s":%s,"peer_cpu_s":%s,"cpu_vs_peer":%.2f,"longest_gap_ms":%s,"peak_rss_kib":%d,"peer_peak_rss_kib":%d}\n' \
  "$cpu" "$peer_cpu" "$(echo "$cpu / $peer_cpu" | bc -l)" "$(field longest_gap_ms)" "$(cat "$work/ours.time")" \
  "$peer_kib"
