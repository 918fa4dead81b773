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
# Arguments: port (2323), node (2), configuration (REMOTE.CFG), layout (MAIN.DAT); names without
# blanks. GLIMBAR is the program (default: glimbar, found on PATH, wherever it was installed);
# GLIMBAR_LOG the door's log (default: glimbar.log in the door directory), where every call and
# every error that ends one leaves a line; GLIMBAR_BIND (127.0.0.1) the address to listen on.
set -eu
port=${1:-2323}
node=${2:-2}
config=${3:-REMOTE.CFG}
layout=${4:-MAIN.DAT}
exec socat "TCP-LISTEN:$port,bind=${GLIMBAR_BIND:-127.0.0.1},reuseaddr,fork,max-children=1" \
  "EXEC:${GLIMBAR:-glimbar} --log ${GLIMBAR_LOG:-glimbar.log} --stdio $config $layout $node"
