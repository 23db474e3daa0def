#!/usr/bin/env bash
# The main road's costs against mutool, as CPU seconds (user + system) of whole processes, in one run:
# - every page of each pdf/real document and of a document of 2,000+ pages joined from them, at
#   thumbnail size (QM_THUMB_DPI, 40) in one process: bench_render against `mutool draw` without
#   output and with PNM output on tmpfs;
# - one page in its own process (first, middle and last page of the largest pdf/real document and of
#   the joined one): qmtool render against mutool draw, each QM_THUMB_REPEAT (3) times, interleaved;
# - qmtool info against qpdf --show-npages and qmtool xref against qpdf --show-xref on the same files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/corpus.sh
source "$here/lib/corpus.sh"
# shellcheck source=lib/render.sh
source "$here/lib/render.sh"
render_bench_start thumbnails
dpi=${QM_THUMB_DPI:-40}
repeat=${QM_THUMB_REPEAT:-3}

# CPU seconds of one run of the command (its output discarded).
cpu() {
  /usr/bin/time -o "$work/cpu" -f '%U %S' "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.3f", $1 + $2 }' "$work/cpu"
}
sum() { awk '{ s += $1 } END { printf "%.3f", s }'; }

mapfile -t files < <(bench_real_files "$corpus")
[ "${#files[@]}" -gt 0 ] || { echo "thumbnails: no pdf/real documents, skipped"; exit 0; }
largest=$(for f in "${files[@]}"; do echo "$(qpdf --show-npages "$f") $f"; done | sort -n | tail -1 | cut -d' ' -f2-)
# Joined until it passes 2,000 pages.
joined_args=()
total=0
for f in $(for f in "${files[@]}"; do echo "$(qpdf --show-npages "$f") $f"; done | sort -rn | cut -d' ' -f2-); do
  joined_args+=("$f")
  total=$((total + $(qpdf --show-npages "$f")))
  [ "$total" -ge 2000 ] && break
done
qpdf --empty --pages "${joined_args[@]}" -- "$work/joined.pdf"

echo "thumbnails: every page at $dpi dpi in one process (CPU s): ours, mutool without output, mutool PNM on tmpfs"
all_ours=0 all_bare=0 all_out=0
for f in "${files[@]}" "$work/joined.pdf"; do
  n=$(qpdf --show-npages "$f")
  ours=$(cpu "$bench" "$f" "$dpi")
  bare=$(cpu mutool draw -q -r "$dpi" "$f")
  out=$(cpu mutool draw -q -r "$dpi" -o "$work/m%d.pnm" "$f")
  rm -f "$work"/m*.pnm
  echo "  $(basename "$f") ($n pages): ours ${ours}s, mutool ${bare}s / ${out}s;" \
    "ours/mutool $(ratio "$ours" "$bare") / $(ratio "$ours" "$out")"
  all_ours=$(echo "$all_ours $ours" | awk '{ printf "%.3f", $1 + $2 }')
  all_bare=$(echo "$all_bare $bare" | awk '{ printf "%.3f", $1 + $2 }')
  all_out=$(echo "$all_out $out" | awk '{ printf "%.3f", $1 + $2 }')
done
echo "  all: ours ${all_ours}s, mutool ${all_bare}s / ${all_out}s; ours/mutool $(ratio "$all_ours" "$all_bare") /" \
  "$(ratio "$all_ours" "$all_out")"

echo "thumbnails: one page in its own process at $dpi dpi (CPU s over $repeat runs)"
for f in "$largest" "$work/joined.pdf"; do
  n=$(qpdf --show-npages "$f")
  for p in 1 $(( (n + 1) / 2 )) "$n"; do
    ours=() peer=()
    for _ in $(seq "$repeat"); do
      ours+=("$(cpu "$qmtool" render "$f" "$p" "$dpi" "$work/o.ppm")")
      peer+=("$(cpu mutool draw -q -r "$dpi" -o "$work/m.pnm" "$f" "$p")")
    done
    o=$(printf '%s\n' "${ours[@]}" | sum) m=$(printf '%s\n' "${peer[@]}" | sum)
    echo "  $(basename "$f") page $p of $n: ours ${o}s, mutool ${m}s; ours/mutool $(ratio "$o" "$m")"
  done
done

echo "thumbnails: document commands (CPU s over $repeat runs)"
for f in "$largest" "$work/joined.pdf"; do
  for pair in "info|--show-npages" "xref|--show-xref"; do
    cmd=${pair%%|*} flag=${pair##*|}
    ours=() peer=()
    for _ in $(seq "$repeat"); do
      ours+=("$(cpu "$qmtool" "$cmd" "$f")")
      peer+=("$(cpu qpdf "$flag" "$f")")
    done
    o=$(printf '%s\n' "${ours[@]}" | sum) q=$(printf '%s\n' "${peer[@]}" | sum)
    echo "  $(basename "$f") qmtool $cmd ${o}s, qpdf $flag ${q}s; ours/qpdf $(ratio "$o" "$q")"
  done
done
