#!/usr/bin/env bash
# Builds glimbar, glimset and every test, runs the unit and end-to-end tests, then the README's
# quick start in a scratch root (tests/install/quickstart_test.sh). On a fresh Debian 12 it first
# installs what is missing (never starting a service). The build goes to build/ (or
# $GLIMBAR_BUILD_DIR). A test skipped for want of a program is listed at the end with its reason.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
glim_ensure_packages "${GLIM_BUILD_PACKAGES[@]}" "${GLIM_TEST_PACKAGES[@]}"

build=${GLIMBAR_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
# The default preset: the tests, and warnings as errors (CI configures through the presets only).
cmake -S "$root" --preset default -B "$build"
cmake --build "$build" -j"$jobs"
cd "$build"
status=0
ctest --output-on-failure -j"$jobs" || status=$?
# ctest names a skipped test without its reason; the reason is in the test's own output.
awk '/^\[ RUN      \] / { name = $4 } /: Skipped$/ { getline why; printf "skipped: %s: %s\n", name, why }' \
  Testing/Temporary/LastTest.log
[ "$status" -eq 0 ] || exit "$status"
bash "$root/tests/install/quickstart_test.sh"
