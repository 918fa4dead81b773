#!/usr/bin/env bash
# The scripts install every tool they use, checked on a minimal view of the system: a program
# counts as provided only when its package is one every Debian system has (Essential, or Priority
# required) or comes in through hard dependencies (Depends, Pre-Depends) of the packages the
# scripts name. Recommends are left out, as on an install without them, where cmake brings no
# make. The programs must be installed here (run after scripts/test.sh).
#   tests/install/deps_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-cache >/dev/null 2>&1; then
  echo "skipped: not a Debian system"
  exit 0
fi

base=$(dpkg-query -W -f='${Package} ${Essential} ${Priority}\n' | awk '$2 == "yes" || $3 == "required" {print $1}')

# The packages a list brings in by hard dependencies, itself included.
closure() {
  apt-cache depends --recurse --important "$@" 2>/dev/null | grep -v '^ ' | grep -v '^<' | sed 's/:.*//' | sort -u
}

# The package that holds a file (merged /usr: dpkg may know it under /bin or /usr/bin).
owner() {
  local path=$1 alt
  case "$path" in
    /usr/bin/* | /usr/sbin/*) alt=${path#/usr} ;;
    /bin/* | /sbin/*) alt=/usr$path ;;
    *) alt=$path ;;
  esac
  { dpkg -S "$path" 2>/dev/null || dpkg -S "$alt" 2>/dev/null; } | head -n1 | sed 's/[:,].*//'
}

# check NAME "PACKAGES" "PROGRAMS" "PKG-CONFIG MODULES": prints one line per program or module
# nothing provides; returns 1 when there was one.
check() {
  local name=$1 packages=$2 programs=$3 modules=$4 have p path pkg bad=0
  # shellcheck disable=SC2046,SC2086 # the lists are words
  have=$(printf '%s\n' $base $(closure $packages) | sort -u)
  for p in $programs; do
    path=$(command -v "$p" 2>/dev/null) || { echo "$name: $p is not installed here"; bad=1; continue; }
    pkg=$(owner "$(readlink -f "$path")")
    if ! grep -qx "$pkg" <<<"$have"; then
      echo "$name: $p (package ${pkg:-unknown}) is neither on a minimal system nor installed by the script"
      bad=1
    fi
  done
  for p in $modules; do
    path=$(pkg-config --path "$p" 2>/dev/null) || { echo "$name: pkg-config module $p is not installed here"; bad=1; continue; }
    pkg=$(owner "$(readlink -f "$path")")
    if ! grep -qx "$pkg" <<<"$have"; then
      echo "$name: pkg-config module $p (package ${pkg:-unknown}) is not installed by the script"
      bad=1
    fi
  done
  return $bad
}

build_programs="cmake make c++ ld ar pkg-config"
build_modules="ncursesw zlib libtelnet gtest"
status=0
check scripts/test.sh "${GLIM_BUILD_PACKAGES[*]} ${GLIM_TEST_PACKAGES[*]}" \
  "$build_programs ctest tmux socat telnet nc xinetd setpriv perl sudo script unshare runuser useradd" "$build_modules" || status=1
check scripts/demo.sh "${GLIM_BUILD_PACKAGES[*]} socat" "$build_programs socat mktemp" "$build_modules" || status=1
check scripts/format.sh "clang-format-14" "clang-format-14 find sort" "" || status=1
check ".ci/run (web page)" "${GLIM_WEB_PACKAGES[*]}" "node chromium" "" || status=1

# The check itself must see the fault this is about: the build lists without make.
without_make=$(printf '%s\n' "${GLIM_BUILD_PACKAGES[@]}" | grep -vx make | tr '\n' ' ')
if check "(build list without make)" "$without_make" "make" "" >/dev/null; then
  echo "FAILED: the check finds make provided even without the package make"
  status=1
fi
[ $status -eq 0 ] && echo "every tool the scripts use is installed by them or on a minimal system"
exit $status
