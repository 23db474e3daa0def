#!/usr/bin/env bash
# Runs every benchmark script under bench/ against a release build. Usage: bench/run.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
status=0
for s in "$here"/*.sh; do
  [ "$(basename "$s")" = run.sh ] && continue
  echo "== $(basename "$s" .sh)"
  QM_BUILD="$build" bash "$s" || status=1
done
exit $status
