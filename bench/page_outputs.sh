#!/usr/bin/env bash
# The periphery outputs on pages of the real manuals (pdf/real), each against its peer in the same
# run: EPS (qmtool render OUT.eps against pdftocairo -eps), collected text (qmtool text against
# pdftotext -bbox-layout) and the HTML canvas page (qmtool render OUT.html against pdftocairo -svg).
# Prints the summed wall and CPU time of each and their ratio, and the largest peak RSS of each and
# its ratio; the goal is a time ratio of at most 1.0 and an RSS ratio of at most 1.5.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:?QM_BUILD must name a release build folder}
qmtool="$build/tools/qmtool/qmtool"
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
corpus=$(bench_corpus_dir)
for tool in pdftocairo pdftotext pdfinfo; do
  command -v "$tool" >/dev/null || { echo "page_outputs: $tool not installed, skipped"; exit 0; }
done
[ -x "$qmtool" ] || { echo "page_outputs: $qmtool missing"; exit 1; }
[ -d "$corpus/pdf/real" ] || { echo "page_outputs: no pdf/real in $corpus, skipped"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
per_file=${PAGE_OUTPUTS_PAGES:-6}

# Adds one run's wall, CPU (user + system) and peak RSS (KiB) to the totals named by the prefix.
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

pages_done=0
for src in "$corpus"/pdf/real/*.pdf; do
  count=$(pdfinfo "$src" 2>/dev/null | awk '/^Pages:/ { print $2 }')
  [ -n "$count" ] || continue
  step=$(((count + per_file - 1) / per_file))
  for ((p = 1; p <= count; p += step)); do
    measure eps.ours "$qmtool" render "$src" "$p" 100 "$work/ours.eps"
    measure eps.peer pdftocairo -eps -f "$p" -l "$p" "$src" "$work/peer.eps"
    measure text.ours "$qmtool" text "$src" "$p"
    measure text.peer pdftotext -f "$p" -l "$p" -bbox-layout "$src" "$work/peer.html"
    measure html.ours "$qmtool" render "$src" "$p" 100 "$work/ours.html"
    measure html.peer pdftocairo -svg -f "$p" -l "$p" "$src" "$work/peer.svg"
    pages_done=$((pages_done + 1))
  done
done

status=0
for what in eps text html; do
  ow=${total[$what.ours.wall]} pw=${total[$what.peer.wall]}
  oc=${total[$what.ours.cpu]} pc=${total[$what.peer.cpu]}
  orss=${total[$what.ours.rss]} prss=${total[$what.peer.rss]}
  wall_ratio=$(echo "scale=3; $ow / $pw" | bc -l)
  rss_ratio=$(echo "scale=3; $orss / $prss" | bc -l)
  echo "$what on $pages_done pages: ours ${ow}s (cpu ${oc}s), peer ${pw}s (cpu ${pc}s), ratio wall $wall_ratio" \
    "cpu $(echo "scale=3; $oc / $pc" | bc -l); peak RSS ours ${orss} KiB, peer ${prss} KiB, ratio $rss_ratio"
  if [ "$(echo "$wall_ratio > 1.0 || $rss_ratio > 1.5" | bc -l)" = 1 ]; then
    echo "  $what: above its goal (time ratio 1.0, RSS ratio 1.5)"
    status=1
  fi
done
exit $status
