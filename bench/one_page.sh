#!/usr/bin/env bash
# One page in its own process against mutool, the way a caller that opens a document for one page
# meets it: `qmtool render` against `mutool draw` of the same page, at thumbnail size (QM_THUMB_DPI,
# 40) and at 300 dpi, first, middle and last page of every pdf/real document and of a document of
# 2,000+ pages joined from them. Each page runs QM_ONE_PAGE_REPEAT (3) times, ours and mutool
# interleaved so that load on the machine falls on both alike. Prints per document and resolution
# the CPU seconds (user + system) and the wall seconds of both and their ratios, then the growth of
# our per-page CPU with the document's pages (the exponent of a least-squares fit over the
# documents; 0 means a page costs the same whatever document it is in).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
# shellcheck source=lib/render.sh
source "$here/lib/render.sh"
render_bench_start one_page
repeat=${QM_ONE_PAGE_REPEAT:-3}

mapfile -t files < <(bench_real_files "$corpus")
[ "${#files[@]}" -gt 0 ] || { echo "one_page: no pdf/real documents, skipped"; exit 0; }
joined_args=()
total=0
for f in $(for f in "${files[@]}"; do echo "$(qpdf --show-npages "$f") $f"; done | sort -rn | cut -d' ' -f2-); do
  joined_args+=("$f")
  total=$((total + $(qpdf --show-npages "$f")))
  [ "$total" -ge 2000 ] && break
done
qpdf --empty --pages "${joined_args[@]}" -- "$work/joined.pdf"

# "CPU WALL" of one run of the command, its output discarded: bash's own timer, to the millisecond
# (these processes take tens of milliseconds, below the 10 ms steps of /usr/bin/time).
run() {
  local TIMEFORMAT='%3U %3S %3R'
  { time "$@" >/dev/null 2>&1 || true; } 2>"$work/cpu"
  awk '{ printf "%.3f %.4f\n", $1 + $2, $3 }' "$work/cpu"
}

: >"$work/fit"
for dpi in "${QM_THUMB_DPI:-40}" 300; do
  echo "one_page: one page a process at $dpi dpi (s over pages 1, middle, last x $repeat): CPU ours/mutool, wall ours/mutool"
  all="0 0 0 0"
  for f in "${files[@]}" "$work/joined.pdf"; do
    n=$(qpdf --show-npages "$f")
    sums="0 0 0 0"
    for p in 1 $(((n + 1) / 2)) "$n"; do
      for _ in $(seq "$repeat"); do
        o=$(run "$qmtool" render "$f" "$p" "$dpi" "$work/o.ppm")
        # .ppm: colour, as ours writes (.pnm would make mutool draw in grey, a third of the pixels).
        m=$(run mutool draw -q -r "$dpi" -o "$work/m.ppm" "$f" "$p")
        sums=$(echo "$sums $o $m" | awk '{ printf "%.3f %.4f %.3f %.4f", $1 + $5, $2 + $6, $3 + $7, $4 + $8 }')
      done
    done
    read -r oc ow mc mw <<<"$sums"
    echo "  $(basename "$f") ($n pages): CPU ${oc}s / ${mc}s = $(ratio "$oc" "$mc"), wall ${ow}s / ${mw}s = $(ratio "$ow" "$mw")"
    echo "$dpi $n $oc" >>"$work/fit"
    all=$(echo "$all $sums" | awk '{ printf "%.3f %.4f %.3f %.4f", $1 + $5, $2 + $6, $3 + $7, $4 + $8 }')
  done
  read -r oc ow mc mw <<<"$all"
  echo "  all: CPU ${oc}s / ${mc}s = $(ratio "$oc" "$mc"), wall ${ow}s / ${mw}s = $(ratio "$ow" "$mw")"
  awk -v d="$dpi" '$1 == d && $3 > 0 { x = log($2); y = log($3); n++; sx += x; sy += y; sxx += x * x; sxy += x * y }
    END { if (n > 1 && n * sxx != sx * sx) printf "  growth of our CPU per page with the pages of the document: n^%.2f\n",
          (n * sxy - sx * sy) / (n * sxx - sx * sx) }' "$work/fit"
done
