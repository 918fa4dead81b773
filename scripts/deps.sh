# Sourced by the other scripts: installs Debian packages that are missing, and nothing else.
# Uses sudo only when not root; does nothing on a system without dpkg (then the tools must be
# there already).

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
