#!/usr/bin/env bash
# shellcheck shell=bash
# Sourced by the other scripts: installs Debian packages that are missing, and nothing else.
# Uses sudo only when not root; does nothing on a system without dpkg (then the tools must be
# there already). Run by itself it installs what the build needs, and the packages named:
#   scripts/deps.sh [PACKAGE...]      e.g. scripts/deps.sh socat inetutils-telnet

# What the scripts install, by use. cmake only recommends make, its default build program, so a
# system installed without recommends has none: it is named here. tests/install/deps_test.sh
# checks that every program the scripts and the build run comes from these or from what every
# Debian system has.
# shellcheck disable=SC2034 # used by the scripts that source this file
GLIM_BUILD_PACKAGES=(cmake make g++ pkg-config libncurses-dev libtelnet-dev zlib1g-dev libgtest-dev)
# shellcheck disable=SC2034
# xinetd is there for the test of the shipped xinetd front end; it is never started as a service.
# libclang-rt-14-dev holds the header the fuzz targets are written against, so that the test
# build can replay their corpora.
# sudo is there for the quick start's run as a user with sudo (tests/install/quickstart_test.sh).
GLIM_TEST_PACKAGES=(libbenchmark-dev tmux socat inetutils-telnet netcat-openbsd faketime xinetd libclang-rt-14-dev sudo)
# shellcheck disable=SC2034
# The web page's test in a real browser (CI): node for the relay, headless Chromium. npm comes
# with some builds of nodejs and conflicts with Debian's npm there: glim_ensure_npm.
GLIM_WEB_PACKAGES=(nodejs chromium)

glim_missing_packages() {
  local p missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]:-}"
}

glim_ensure_packages() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  local missing
  missing=$(glim_missing_packages "$@")
  [ -n "$missing" ] || return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing packages: $missing (install them as root: apt-get install $missing)" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: $missing"
  # These are tools for the build and the tests, not services: a package such as xinetd would
  # start its daemon when installed. A policy-rc.d that answers 101 tells the packages' scripts
  # to start nothing; one the system has already is left as it is.
  local policy=/usr/sbin/policy-rc.d made= rc=0
  if [ ! -e "$policy" ] &&
    "${sudo[@]}" sh -c "printf '#!/bin/sh\\nexit 101\\n' >$policy && chmod 755 $policy"; then
    made=1
  fi
  # shellcheck disable=SC2086
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null || rc=$?
  [ -z "$made" ] || "${sudo[@]}" rm -f "$policy"
  return $rc
}

# npm, from Debian's package unless the installed nodejs brings its own.
glim_ensure_npm() {
  command -v npm >/dev/null 2>&1 || glim_ensure_packages npm
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  glim_ensure_packages "${GLIM_BUILD_PACKAGES[@]}" "$@"
fi
