#!/usr/bin/env bash
# ctest's replay of one fuzz target: its committed corpus and its demo seeds.
#   tests/fuzz/replay.sh REPLAY_PROGRAM TARGET DEMO_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1 name=$2 demo=$3
inputs=()
[ -d "$here/corpus/$name" ] && inputs+=("$here/corpus/$name")
mapfile -t -O "${#inputs[@]}" inputs < <(bash "$here/seeds.sh" "$name" "$demo")
if [ "${#inputs[@]}" -eq 0 ]; then
  echo "FAILED: $name has neither a corpus in tests/fuzz/corpus nor demo seeds in tests/fuzz/seeds.sh" >&2
  exit 1
fi
exec "$program" "${inputs[@]}"
