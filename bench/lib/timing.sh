# Timing helpers of the benchmarks that set ours beside a peer in the same run.

# CPU seconds (user + system) of one run of the command, its output discarded.
bench_cpu() {
  local TIMEFORMAT='%3U %3S' said
  said=$({ time "$@" >/dev/null 2>&1 || true; } 2>&1)
  awk '{ printf "%.3f\n", $1 + $2 }' <<<"$said"
}
bench_add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }
# A / B to two decimals, "-" when B is 0.
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
