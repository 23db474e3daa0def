#!/usr/bin/env bash
# qmtool imgconv against libjpeg's own tools, whole processes on the same files in the same run:
# decode (JPEG to BMP) against djpeg -bmp, encode (BMP to JPEG, quality 90) against cjpeg. Inputs:
# a 6,000 x 4,000 photo made here and the corpus's JPEGs that djpeg reads: the three largest, the
# five around the median size and the five smallest (where start-up counts most). CPU (user + sys)
# and peak RSS, the best of three rounds taken in turn; peak also as a multiple of the raw 24-bit
# bitmap.
set -euo pipefail
for t in djpeg cjpeg convert /usr/bin/time; do command -v "$t" >/dev/null || { echo "jpeg_files: $t missing, skipped"; exit 0; }; done
source "$(dirname "$0")/lib/corpus.sh"
corpus=$(bench_corpus_dir)
qm="$QM_BUILD/tools/qmtool/qmtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 6000x4000 plasma:fractal -seed 11 -blur 0x1 -quality 92 "$work/photo6000.jpg"
inputs=("$work/photo6000.jpg")
readable=()
while read -r f; do djpeg -outfile /dev/null "$f" 2>/dev/null && readable+=("$f"); done < <(
  find "$corpus/img/jpeg" -name '*.jpg' -printf '%s %p\n' | sort -rn | cut -d' ' -f2)
n=${#readable[@]}
mid=$(( n / 2 - 2 < 3 ? 3 : n / 2 - 2 ))
small=$(( n - 5 < mid + 5 ? mid + 5 : n - 5 ))
inputs+=("${readable[@]:0:3}" "${readable[@]:mid:5}" "${readable[@]:small:5}")

# "cpu_seconds peak_kib" of one run of a command, output thrown away: $runs runs under one shell,
# so that small files count above the clock's 10 ms steps (CPU per run; peak of the largest run).
runs=10
measure() {
  /usr/bin/time -f '%U %S %M' -o "$work/t" bash -c 'n=$1; shift; for ((i = 0; i < n; i++)); do "$@" >/dev/null 2>&1 || true; done' _ "$runs" "$@"
  awk -v n="$runs" '{ printf "%.5f %d\n", ($1 + $2) / n, $3 }' "$work/t"
}
# "ours_cpu ours_peak ref_cpu ref_peak": the best of three rounds, ours and libjpeg's tool in turn
# so that a load on the machine falls on both alike. Arguments: OURS... -- REF...
best3() {
  local ours=() ref=() c p i
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  ref=("$@")
  local best=(999999 999999999 999999 999999999)
  for _ in 1 2 3; do
    for i in 0 2; do
      if [ $i = 0 ]; then read -r c p < <(measure "${ours[@]}"); else read -r c p < <(measure "${ref[@]}"); fi
      best[i]=$(echo "if ($c < ${best[i]}) $c else ${best[i]}" | bc)
      [ "$p" -lt "${best[i + 1]}" ] && best[i + 1]=$p
    done
  done
  echo "${best[*]}"
}
ratio() { echo "scale=2; $1 / ($2 + 0.000005)" | bc; }

printf '%-44s %-10s %9s %9s %6s %8s %8s %6s %8s\n' file step qm_cpu ref_cpu ratio qm_MiB ref_MiB ratio qm/raw
for f in "${inputs[@]}"; do
  name=$(basename "$f")
  djpeg -bmp -outfile "$work/in.bmp" "$f" 2>/dev/null || continue
  read -r w h < <(identify -format '%w %h\n' "$f" 2>/dev/null | head -1)
  raw_kib=$(( w * h * 3 / 1024 + 1 ))
  # A file of a few milliseconds is run more often, so that the clock's steps stay small beside it.
  runs=$(( $(stat -c %s "$f") < 200000 ? 50 : 10 ))
  for step in decode encode; do
    if [ $step = decode ]; then
      read -r qc qp rc rp < <(best3 "$qm" imgconv "$f" "$work/q.bmp" -- djpeg -bmp -outfile "$work/r.bmp" "$f")
    else
      read -r qc qp rc rp < <(best3 "$qm" imgconv "$work/in.bmp" "$work/q.jpg" --quality 90 -- \
        cjpeg -quality 90 -outfile "$work/r.jpg" "$work/in.bmp")
    fi
    printf '%-44s %-10s %9s %9s %6s %8d %8d %6s %8s\n' "${name:0:44}" "$step" "$qc" "$rc" "$(ratio "$qc" "$rc")" \
      $((qp / 1024)) $((rp / 1024)) "$(ratio "$qp" "$rp")" "$(echo "scale=2; $qp / $raw_kib" | bc)"
  done
done
