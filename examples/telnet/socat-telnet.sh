#!/bin/sh
# A telnet node for glimbar made with socat: each caller that connects to the TCP port gets glimbar
# on that connection (standard input and output; glimbar speaks telnet because it is a socket),
# one caller at a time (max-children=1: a second caller waits until the first has left).
#
# Run it as the user who owns the BBS tree (the door writes its node's record in MULTNODE.DAT, the
# caller's minutes in USERS.DAT and the DOIT menu there), in the door directory, with drive C: of
# the BBS set:
#   cd /srv/bbs/RG/GLIMBAR && sudo -u bbs env GLIMBAR_DRIVE_C=/srv/bbs ./socat-telnet.sh 2323 2
#
# Arguments: the TCP port to listen on (2323), the node (2), the configuration (REMOTE.CFG) and the
# layout (MAIN.DAT); names without blanks. GLIMBAR is the program (default: glimbar, found on PATH, wherever it was installed);
# GLIMBAR_LOG the door's log (default: glimbar.log in the door directory), where every call and
# every error that ends one leaves a line; GLIMBAR_BIND (127.0.0.1) the address to listen on.
set -eu
port=${1:-2323}
node=${2:-2}
config=${3:-REMOTE.CFG}
layout=${4:-MAIN.DAT}
bind=${GLIMBAR_BIND:-127.0.0.1}
# A port another program listens on (the kernel's table, in hexadecimal) would only get socat's
# raw bind error; say which port it is and how to choose another.
hex=$(printf '%04X' "$port")
if awk -v p=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
  /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
  echo "${0##*/}: port $port is in use by another program: give another as the first argument (${0##*/} $((port + 1)) $node) and call that one" >&2
  exit 1
fi
echo "${0##*/}: telnet callers on $bind:$port reach node $node ($config, $layout); Ctrl-C ends" >&2
exec socat "TCP-LISTEN:$port,bind=$bind,reuseaddr,fork,max-children=1" \
  "EXEC:${GLIMBAR:-glimbar} --log ${GLIMBAR_LOG:-glimbar.log} --stdio $config $layout $node"
