#!/usr/bin/env bash
# The demo BBS's files that a fuzz target starts from (each a well-formed file of its kind), one
# path a line: tests/fuzz/seeds.sh TARGET DEMO_DIR. CI's fuzz runs and ctest's replays read it.
set -euo pipefail
name=$1 demo=$2
case "$name" in
  *layout* | editor_*) echo "$demo/RG/GLIMBAR/MAIN.DAT" ;;
  *drop*) printf '%s\n' "$demo/RG/NODE1/DOOR.SYS" "$demo/RG/NODE2/DOOR.SYS" ;;
  *ansi* | *showfile*) printf '%s\n' "$demo/RG/GLIMBAR/MAIN.ANS" "$demo/RG/GLIMBAR/BOTTOM.ASC" ;;
  *menu* | *mnu* | *handoff* | *doit*) printf '%s\n' "$demo/RG/MENUS/MAIN.MNU" "$demo/RG/MENUS/MSG.MNU" ;;
esac
