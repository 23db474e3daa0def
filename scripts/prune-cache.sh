#!/usr/bin/env bash
# Keeps the cache of clean compiler checks and oracle answers (QM_CACHE_DIR, else ~/.cache/quillmark)
# from growing without end: entries not used for a month belong to trees and inputs long gone.
set -uo pipefail
dir=${QM_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmark}
for sub in compiler-check clang-check oracle; do
  [ -d "$dir/$sub" ] && find "$dir/$sub" -type f -mtime +30 -delete 2>/dev/null
done
exit 0
