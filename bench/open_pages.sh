#!/usr/bin/env bash
# Opening a document and counting its pages, as qmtool info does (the load, the page tree walked by
# the page-tree rule, every page looked up), against qpdf --show-npages on the same files: every real
# document of pdf/real, and documents of 2,000+ and 10,000 pages joined with qpdf from their pages,
# with object streams (as pdfTeX writes them) and without. With QM_BASE_BUILD naming a release build
# of another revision, its qmtool runs beside ours. Each command runs QM_OPEN_REPEAT (5) times, ours,
# the base's and qpdf's interleaved so that load on the machine falls on all alike. Prints the load
# average, then per file the CPU seconds (user + system, summed over the runs), the peak resident
# memory (MB, the largest run) and the CPU ratios ours / base and ours / qpdf. Long generated trees
# are page_trees.sh's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
# shellcheck source=lib/timing.sh
source "$here/lib/timing.sh"
qmtool="${QM_BUILD:?QM_BUILD must name a release build folder}/tools/qmtool/qmtool"
base=${QM_BASE_BUILD:+$QM_BASE_BUILD/tools/qmtool/qmtool}
repeat=${QM_OPEN_REPEAT:-5}
corpus=$(bench_corpus_dir)
command -v qpdf >/dev/null || { echo "open_pages: qpdf not installed, skipped"; exit 0; }
[ -x "$qmtool" ] || { echo "open_pages: $qmtool missing"; exit 1; }
if [ -n "$base" ] && [ ! -x "$base" ]; then echo "open_pages: $base missing"; exit 1; fi
mapfile -t real < <(bench_real_files "$corpus")
[ "${#real[@]}" -gt 0 ] || { echo "open_pages: no pdf/real documents, skipped"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The real documents joined, most pages first, until 2,000 pages; and 10,000 pages of them.
joined=()
total=0
for f in $(for f in "${real[@]}"; do echo "$(qpdf --show-npages "$f") $f"; done | sort -rn | cut -d' ' -f2-); do
  joined+=("$f")
  total=$((total + $(qpdf --show-npages "$f")))
  [ "$total" -ge 2000 ] && break
done
qpdf --empty --pages "${joined[@]}" -- "$work/joined-$total.pdf"
bench_pages 10000 "$work/joined-$total.pdf" "$work/pages-10000.pdf"
for f in "$work/joined-$total.pdf" "$work/pages-10000.pdf"; do
  qpdf --object-streams=generate "$f" "${f%.pdf}-objstm.pdf"
done

pages() { sed -n 's/.*"pages": \([0-9]*\),.*/\1/p'; }

echo "open_pages: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "open_pages: CPU s over $repeat runs and peak MB: ours${base:+ / base} / qpdf (ratios ours/${base:+base, ours/}qpdf)"
status=0
all="0 0 0"
for f in "${real[@]}" "$work"/joined-*.pdf "$work"/pages-*.pdf; do
  n=$(qpdf --show-npages "$f")
  # Both must count the same pages, or the timing compares different work.
  if [ "$("$qmtool" info "$f" | pages)" != "$n" ]; then
    echo "open_pages: $(basename "$f"): qmtool info does not count qpdf's $n pages"
    status=1
  fi
  o=0 b=0 q=0 om=0 bm=0 qm=0
  for _ in $(seq "$repeat"); do
    read -r c k < <(bench_cpu_kib "$qmtool" info "$f")
    o=$(bench_add "$o" "$c") om=$(bench_max "$om" "$k")
    if [ -n "$base" ]; then
      read -r c k < <(bench_cpu_kib "$base" info "$f")
      b=$(bench_add "$b" "$c") bm=$(bench_max "$bm" "$k")
    fi
    read -r c k < <(bench_cpu_kib qpdf --show-npages "$f")
    q=$(bench_add "$q" "$c") qm=$(bench_max "$qm" "$k")
  done
  all=$(echo "$all $o $b $q" | awk '{ printf "%.3f %.3f %.3f", $1 + $4, $2 + $5, $3 + $6 }')
  echo "  $(basename "$f") ($n pages): ${o}s${base:+ / ${b}s} / ${q}s, $(bench_mb "$om")${base:+ / $(bench_mb "$bm")} / $(bench_mb "$qm") MB" \
    "=${base:+ $(bench_ratio "$o" "$b"),} $(bench_ratio "$o" "$q")"
done
read -r o b q <<<"$all"
echo "  all: ${o}s${base:+ / ${b}s} / ${q}s =${base:+ $(bench_ratio "$o" "$b"),} $(bench_ratio "$o" "$q")"
echo "open_pages: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
