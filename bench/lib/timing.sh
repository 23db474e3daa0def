# Timing helpers of the benchmarks that set ours beside a peer in the same run.

# CPU seconds (user + system) of one run of the command, its output discarded.
bench_cpu() {
  local TIMEFORMAT='%3U %3S' said
  said=$({ time "$@" >/dev/null 2>&1 || true; } 2>&1)
  awk '{ printf "%.3f\n", $1 + $2 }' <<<"$said"
}
# "CPU KIB": CPU seconds (user + system) and peak resident KiB of one run of the command, its output
# discarded.
bench_cpu_kib() {
  local said
  said=$(mktemp)
  /usr/bin/time -o "$said" -f '%U %S %M' "$@" >/dev/null 2>&1 || true
  tail -n 1 "$said" | awk '{ printf "%.3f %d\n", $1 + $2, $3 }'
  rm -f "$said"
}
bench_add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }
# A / B to two decimals, "-" when B is 0.
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
# Peak KiB as whole MB; the larger of two numbers.
bench_mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
bench_max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }
# bench_ready NAME QMTOOL BASE TOOL...: skips the benchmark NAME (exit 0) when a TOOL is not
# installed; stops it (exit 1) when QMTOOL, or BASE where one is named, is not built.
bench_ready() {
  local name=$1 qmtool=$2 base=$3 t
  shift 3
  for t in "$@"; do
    command -v "$t" >/dev/null || { echo "$name: $t not installed, skipped"; exit 0; }
  done
  [ -x "$qmtool" ] || { echo "$name: $qmtool missing"; exit 1; }
  if [ -n "$base" ] && [ ! -x "$base" ]; then echo "$name: $base missing"; exit 1; fi
}
