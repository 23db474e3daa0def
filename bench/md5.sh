#!/usr/bin/env bash
# MD5 throughput of `qmtool digest md5` against coreutils md5sum on a 200 MB file.
# Usage: QM_BUILD=<release build dir> bash bench/md5.sh
set -euo pipefail
qmtool="${QM_BUILD:?set QM_BUILD to a release build}/tools/qmtool/qmtool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/data.bin"
# Incompressible bytes, so nothing downstream of the page cache can shortcut the work.
head -c $((200 * 1024 * 1024)) /dev/urandom > "$file"

ours=$("$qmtool" digest md5 "$file")
theirs=$(md5sum "$file" | cut -d' ' -f1)
if [ "$ours" != "$theirs" ]; then
  echo "md5: digests differ: qmtool $ours, md5sum $theirs" >&2
  exit 1
fi

if command -v hyperfine >/dev/null; then
  json="$work/times.json"
  hyperfine --warmup 2 --runs 10 --export-json "$json" -N \
    "$qmtool digest md5 $file" "md5sum $file" >/dev/null
  read -r q m < <(python3 -c "
import json, sys
r = json.load(open(sys.argv[1]))['results']
print(r[0]['median'], r[1]['median'])" "$json")
else
  best() {
    local best=""
    for _ in 1 2 3 4 5; do
      local s e t
      s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
      t=$(echo "$e - $s" | bc -l)
      if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    done
    echo "$best"
  }
  q=$(best "$qmtool" digest md5 "$file")
  m=$(best md5sum "$file")
fi
python3 -c "
import sys
q, m = float(sys.argv[1]), float(sys.argv[2])
mb = 200.0
print(f'md5: qmtool {q*1000:.0f} ms ({mb/q:.0f} MB/s), md5sum {m*1000:.0f} ms ({mb/m:.0f} MB/s), ratio {q/m:.2f} (target <= 1.25)')" "$q" "$m"
