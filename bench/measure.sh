#!/usr/bin/env bash
# Builds the benchmarks and prints the whole-program measurements of glimbar and glimset on the demo
# BBS and on trees that cost it more (figures and ratios against baselines of the same run, and a
# summary beside the targets; nothing passes or fails).
#   bench/measure.sh [BUILD_DIR] [door_measure options, e.g. --idle-seconds 10 --runs 15]
# GLIM_BENCH_IDLE_SECONDS (default 60) shortens the waits at the menu, GLIM_BENCH_EXTRAS_SECONDS
# (default 10) those in chat and mouse mode.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
[ $# -gt 0 ] && shift
if [ ! -x "$build/door_measure" ] || [ ! -x "$build/trees_measure" ] || [ ! -x "$build/charset_measure" ]; then
  cmake -S "$root" -B "$build" -DGLIM_BENCH=ON -DGLIM_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target door_measure trees_measure charset_measure glimbar glimset ncurses_paint
fi
"$build/door_measure" "$@"
# The same start, keys and paint in the trees that cost the door more (a data directory in another
# case than the layout's, a 1 MB background); it takes --runs.
runs=()
while [ $# -gt 0 ]; do
  [ "$1" = --runs ] && [ $# -gt 1 ] && runs=(--runs "$2")
  shift
done
"$build/trees_measure" "${runs[@]}"
# The caller's character set: utf8 and auto against cp437, and the first menu through a relay
# that delays every chunk 75 ms each way (half a minute or so); it takes --runs too.
"$build/charset_measure" "${runs[@]}"
