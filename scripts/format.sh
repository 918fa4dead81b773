#!/usr/bin/env bash
# The C++ of the tree in the form the committed .clang-format gives it, with clang-format-14 (an
# older or newer one formats some things differently). With --check nothing is changed: each
# difference is shown and the status is 1 when there is one.
#   scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
. scripts/deps.sh
glim_ensure_packages clang-format-14
mapfile -t files < <(find src tests bench demo \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
if [ "${1:-}" = --check ]; then
  clang-format-14 --dry-run --Werror "${files[@]}"
else
  clang-format-14 -i "${files[@]}"
fi
