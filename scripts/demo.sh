#!/usr/bin/env bash
# Builds glimbar and runs it on a fresh copy of the demo BBS (the checkout stays clean).
#
#   scripts/demo.sh               a local call in this terminal (DOOR.SYS with COM0:, node 1)
#   scripts/demo.sh --remote      a telnet caller on COM1 at 38400 bps (node 2): COM1 is a
#                                 pseudo-terminal that socat joins to a TCP listener on
#                                 127.0.0.1:${GLIMBAR_DEMO_PORT:-2323}; the door speaks telnet there
#   scripts/demo.sh --remote-pty  a caller on COM1 as above, without telnet: the caller's end is a
#                                 second pseudo-terminal
#
# In a remote call this terminal is the sysop's console: it shows what the caller sees, plus the
# status line, and takes the sysop keys (F6/F7 time, F9 quit, HOME key help).
set -euo pipefail

usage() {
  sed -n '2,12s/^# \{0,1\}//p' "$0"
}

mode=local
case "${1:-}" in
  "" | --local) ;;
  --remote) mode=tcp ;;
  --remote-pty) mode=pty ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
packages=("${GLIM_BUILD_PACKAGES[@]}")
[ "$mode" = local ] || packages+=(socat)
glim_ensure_packages "${packages[@]}"

build=${GLIMBAR_BUILD_DIR:-$root/build}
# GLIMBAR_DEMO_PREBUILT=1 runs the programs already in the build directory (the tests do).
if [ -z "${GLIMBAR_DEMO_PREBUILT:-}" ]; then
  cmake -S "$root" -B "$build" >/dev/null
  targets=(glimbar mkdemo)
  [ "$mode" = local ] || targets+=(democaller)
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"
fi

tree=$(mktemp -d "${TMPDIR:-/tmp}/glimbar-demo.XXXXXX")
"$build/mkdemo" "$tree"
# The demo's files name DOS paths on drive C: (C:\RG\MENUS ...); C: is the copy.
export GLIMBAR_DRIVE_C="$tree"
door_dir="$tree/RG/GLIMBAR"
menus="$tree/RG/MENUS"

socat_pid=
cleanup() {
  if [ -n "$socat_pid" ]; then
    kill "$socat_pid" 2>/dev/null || true
    wait "$socat_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Ends the script when socat has ended before the call began, with the reason.
socat_ended() {
  kill -0 "$socat_pid" 2>/dev/null && return 0
  if grep -q 'Address already in use' "$tree/socat.err" 2>/dev/null; then
    echo "Port $port is in use by another program: choose another with GLIMBAR_DEMO_PORT=$((port + 1)) $0 --remote" >&2
  else
    grep ' E ' "$tree/socat.err" >&2 2>/dev/null || true
    echo "socat ended before the call began" >&2
  fi
  rm -rf "$tree"
  exit 1
}

if [ "$mode" = local ]; then
  node=1
  args=(LOCAL.CFG MAIN.DAT "$node")
else
  node=2
  args=(REMOTE.CFG MAIN.DAT "$node")
  com1="$tree/com1"
  export GLIMBAR_COM1="$com1"
  if [ "$mode" = tcp ]; then
    # A telnet client is what connects to a TCP port: the door asks it for character mode and
    # its own echo, so the arrow keys move the bar at once, and whether its terminal is UTF-8.
    args=(--telnet --charset auto "${args[@]}")
    port=${GLIMBAR_DEMO_PORT:-2323}
    # socat accepts the caller first and only then makes the pseudo-terminal, so the door starts
    # with the caller on the line; when the caller hangs up, socat closes it: carrier lost.
    # -d -d: socat says when it listens, so the banner comes only then; a port another program
    # holds ends socat at once, and the line below says how to choose another.
    socat -d -d "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" "PTY,link=$com1,raw,echo=0" 2>"$tree/socat.err" &
    socat_pid=$!
    until grep -q 'listening on' "$tree/socat.err" 2>/dev/null; do
      socat_ended
      sleep 0.05
    done
    echo "Waiting for the caller of node 2 (COM1) on 127.0.0.1:$port. From another terminal, connect with"
    echo "    $build/democaller 127.0.0.1:$port"
    echo "which shows the door's code page 437 on a UTF-8 terminal (Ctrl-] hangs up), or with a"
    echo "BBS terminal program (SyncTERM), or telnet 127.0.0.1 $port (the door asks the terminal"
    echo "whether it is UTF-8 and sends the art in the form it shows)."
    echo "The caller moves the bar with the cursor keys or 8 2 4 6 and chooses with ENTER."
    echo "Ctrl-C here gives up."
  else
    caller="$tree/caller"
    # wait-slave: socat makes COM1 only once the caller has opened their end, and ends (closing
    # COM1: carrier lost) when the caller closes it; without it a caller who quits is never seen.
    socat "PTY,link=$caller,raw,echo=0,wait-slave" "PTY,link=$com1,raw,echo=0" &
    socat_pid=$!
    echo "Waiting for the caller of node 2 (COM1) on the pseudo-terminal $caller. From another terminal, connect with"
    echo "    $build/democaller $caller"
    echo "(Ctrl-] hangs up) or socat -,raw,echo=0 $caller. Ctrl-C here gives up."
  fi
  # Wait for socat to make COM1: in both modes once the caller is there.
  while [ ! -e "$com1" ]; do
    socat_ended
    sleep 0.1
  done
fi

rm -f "$menus/DOIT$node.MNU"
cd "$door_dir"
set +e
"$build/glimbar" "${args[@]}"
rc=$?
set -e

echo
echo "glimbar ended with exit code $rc."
doit=$(find "$menus" -maxdepth 1 -iname "DOIT$node.MNU" -print -quit)
if [ -n "$doit" ]; then
  echo "It handed this menu to Renegade: $doit"
  # Show the entries (every line after the 15-line header), CR LF as line ends.
  tr -d '\r' <"$doit" | awk 'NR > 15 { printf "    %2d: %s\n", NR, $0 }'
else
  echo "No DOIT$node.MNU was written (the call ended without a choice)."
fi
echo "The demo BBS stays in $tree for a look; remove it with: rm -rf $tree"
exit "$rc"
