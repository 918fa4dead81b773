# shellcheck shell=bash
# Sourced by the other scripts: installs Debian packages that are missing, and nothing else.
# Uses sudo only when not root; does nothing on a system without dpkg (then the tools must be
# there already).

# What the scripts install, by use. cmake only recommends make, its default build program, so a
# system installed without recommends has none: it is named here. tests/install/deps_test.sh
# checks that every program the scripts and the build run comes from these or from what every
# Debian system has.
# shellcheck disable=SC2034 # used by the scripts that source this file
GLIM_BUILD_PACKAGES=(cmake make g++ pkg-config libncurses-dev libtelnet-dev zlib1g-dev libgtest-dev)
# shellcheck disable=SC2034
GLIM_TEST_PACKAGES=(libbenchmark-dev tmux socat inetutils-telnet netcat-openbsd faketime)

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
  # shellcheck disable=SC2086
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
}
