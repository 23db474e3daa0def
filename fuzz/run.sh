#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time; fails when one crashes, hangs or runs out of memory.
# Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
set -uo pipefail
build=$1; seconds=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
failed=0
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds=()
  [ -d "$here/seeds/$t" ] && seeds+=("$here/seeds/$t")
  [ -d "$here/regressions/$t" ] && seeds+=("$here/regressions/$t")
  # Seeds that cannot be kept in the tree (keys) are made for the run by a script of the target's name.
  if [ -f "$here/seeds/$t.sh" ]; then
    mkdir -p "$work/made-seeds"
    bash "$here/seeds/$t.sh" "$work/made-seeds" && seeds+=("$work/made-seeds")
  fi
  echo "fuzz: $t for ${seconds}s"
  if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=5 \
      -artifact_prefix="$work/artifacts/" -print_final_stats=0 "$work/corpus" "${seeds[@]}" \
      > "$work/log.txt" 2>&1; then
    echo "fuzz: $t FAILED; see $work/log.txt and $work/artifacts/ (keep the input under fuzz/regressions/$t/)"
    tail -n 30 "$work/log.txt"
    failed=1
  fi
done
exit $failed
