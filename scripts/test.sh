#!/usr/bin/env bash
# Builds glimbar, glimset and every test, and runs the unit and end-to-end tests.
# On a fresh Debian 12 it first installs what is missing. The build goes to build/ (or
# $GLIMBAR_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
glim_ensure_packages "${GLIM_BUILD_PACKAGES[@]}" "${GLIM_TEST_PACKAGES[@]}"

build=${GLIMBAR_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$build" -DGLIM_TESTS=ON
cmake --build "$build" -j"$jobs"
cd "$build"
ctest --output-on-failure -j"$jobs"
