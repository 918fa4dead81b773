#!/bin/sh
# A telnet node for glimbar made with socat: each caller that connects to the TCP port gets glimbar
# on that connection (standard input and output; glimbar speaks telnet because it is a socket),
# one caller at a time (max-children=1: a second caller waits until the first has left). Run it
# in the door directory, with drive C: of the BBS set:
#   cd /srv/bbs/RG/GLIMBAR && GLIMBAR_DRIVE_C=/srv/bbs ./socat-telnet.sh 2323 2
# Arguments: port (2323), node (2), configuration (REMOTE.CFG), layout (MAIN.DAT); names without
# blanks. GLIMBAR_BIND (127.0.0.1) is the address to listen on, GLIMBAR the program.
set -eu
port=${1:-2323}
node=${2:-2}
config=${3:-REMOTE.CFG}
layout=${4:-MAIN.DAT}
exec socat "TCP-LISTEN:$port,bind=${GLIMBAR_BIND:-127.0.0.1},reuseaddr,fork,max-children=1" \
  "EXEC:${GLIMBAR:-glimbar} --stdio $config $layout $node"
