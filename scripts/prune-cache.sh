#!/usr/bin/env bash
# Keeps the cache of clean compiler checks and oracle answers (QM_CACHE_DIR, else ~/.cache/quillmark)
# from growing without end: entries not used for a month belong to trees and inputs long gone, and
# the oracle answers stay under QM_CACHE_MAX_MB (default 3072): the answers about files our tests
# write afresh (new IDs, new dates) are never asked again, and their kept pictures alone grew by
# gigabytes an hour while several trees ran their tests. Past the limit the answers used longest ago
# go first, down to three quarters of it, so a full run's own answers stay.
set -uo pipefail
dir=${QM_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmark}
for sub in compiler-check clang-check oracle; do
  [ -d "$dir/$sub" ] && find "$dir/$sub" -type f -mtime +30 -delete 2>/dev/null
done
max_mb=${QM_CACHE_MAX_MB:-3072}
if [ -d "$dir/oracle" ] && [[ "$max_mb" =~ ^[0-9]+$ ]]; then
  # Names are the answers' hex digests (and a writer's aside copy), so a line per file is safe.
  find "$dir/oracle" -maxdepth 1 -type f -printf '%T@ %s %p\n' 2>/dev/null | sort -n |
    awk -v limit=$((max_mb * 1048576)) '
      { t[NR] = $2; p[NR] = substr($0, index($0, $3)); total += $2 }
      END {
        if (total <= limit) exit
        for (i = 1; i <= NR && total > limit / 4 * 3; i++) { print p[i]; total -= t[i] }
      }' | xargs -r -d '\n' rm -f --
fi
exit 0
