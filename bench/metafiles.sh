#!/usr/bin/env bash
# Metafiles, each against its peer in the same run: playing EMFs into a PDF page (qmtool emfplay
# against emf2svg-conv on the same files: a 200,000-point gnuplot plot and the EMF exports of pages of
# the real manuals), and writing pages as EMF (qmtool render OUT.emf against pdftocairo -svg).
# Prints the summed wall and CPU time and the largest peak RSS of each side and their ratios; the
# goal is a time ratio of at most 1.0 and an RSS ratio of at most 1.5.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in pdftocairo emf2svg-conv gnuplot pdfinfo; do
  command -v "$tool" >/dev/null || { echo "metafiles: $tool not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] || { echo "metafiles: $qmtool missing"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
per_file=${METAFILE_PAGES:-4}

declare -A total
measure() {
  local key=$1
  shift
  /usr/bin/time -o "$work/time" -f "%e %U %S %M" "$@" >/dev/null 2>&1 || true
  read -r wall user sys rss <"$work/time"
  total[$key.wall]=$(echo "${total[$key.wall]:-0} + $wall" | bc -l)
  total[$key.cpu]=$(echo "${total[$key.cpu]:-0} + $user + $sys" | bc -l)
  [ "$rss" -gt "${total[$key.rss]:-0}" ] && total[$key.rss]=$rss
  return 0
}

# The plot: 200,000 points of one curve.
gnuplot -e "set terminal emf size 1200,900; set output '$work/plot.emf'; set samples 200000; plot sin(x)*exp(-x*x/400)"
emfs=("$work/plot.emf")
pages=0
if [ -d "$corpus/pdf/real" ]; then
  for src in "$corpus"/pdf/real/*.pdf; do
    count=$(pdfinfo "$src" 2>/dev/null | awk '/^Pages:/ { print $2 }')
    [ -n "$count" ] || continue
    step=$(((count + per_file - 1) / per_file))
    for ((p = 1; p <= count; p += step)); do
      out="$work/page$pages.emf"
      measure write.ours "$qmtool" render "$src" "$p" 100 "$out"
      measure write.peer pdftocairo -svg -f "$p" -l "$p" "$src" "$work/peer.svg"
      [ -s "$out" ] && emfs+=("$out")
      pages=$((pages + 1))
    done
  done
fi
for emf in "${emfs[@]}"; do
  measure play.ours "$qmtool" emfplay "$emf" "$work/played.pdf"
  measure play.peer emf2svg-conv -i "$emf" -o "$work/played.svg"
done

status=0
for what in play write; do
  [ -n "${total[$what.ours.wall]:-}" ] || continue
  ow=${total[$what.ours.wall]} pw=${total[$what.peer.wall]}
  oc=${total[$what.ours.cpu]} pc=${total[$what.peer.cpu]}
  orss=${total[$what.ours.rss]} prss=${total[$what.peer.rss]}
  wall_ratio=$(echo "scale=3; $ow / ($pw + 0.001)" | bc -l)
  rss_ratio=$(echo "scale=3; $orss / $prss" | bc -l)
  echo "$what (${#emfs[@]} EMFs, $pages pages): ours ${ow}s (cpu ${oc}s), peer ${pw}s (cpu ${pc}s), ratio wall" \
    "$wall_ratio cpu $(echo "scale=3; $oc / ($pc + 0.001)" | bc -l); peak RSS ours ${orss} KiB, peer ${prss} KiB," \
    "ratio $rss_ratio"
  if [ "$(echo "$wall_ratio > 1.0 || $rss_ratio > 1.5" | bc -l)" = 1 ]; then
    echo "  $what: above its goal (time ratio 1.0, RSS ratio 1.5)"
    status=1
  fi
done
exit $status
