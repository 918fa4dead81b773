#!/usr/bin/env bash
# The README's quick start, run as written: its commands are taken from README.md itself (the
# first sh block under "## Quick start") and run one after the other in a scratch root, so that
# nothing on this machine is touched:
#   - /srv/bbs lies in the scratch root, and the install goes there too (DESTDIR), so /usr/local
#     is the scratch root's; the build directory is a scratch one;
#   - the BBS's user `bbs` is nobody when run as root (`sudo -u bbs` becomes setpriv as nobody),
#     else the user running the test, who then owns the files anyway (sudo is dropped);
#   - the telnet port is a free one;
#   - the last step, telnet, is a caller: it must see the menu and choose, and the door must
#     write DOIT2.MNU in the tree.
# Each line is shown as the README has it, then what was run; the wall time is printed at the end.
#   tests/install/quickstart_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
started=$SECONDS
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
for tool in telnet socat setpriv perl; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh socat inetutils-telnet)"
done

scratch=$(mktemp -d)
chmod 755 "$scratch"  # the BBS's user reaches its tree and the installed programs through it
group=
cleanup() {
  # The front end (socat and any door it runs) was started in the run's own process group.
  [ -z "$group" ] || kill -TERM -- "-$group" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/srv"

mapfile -t steps < <(awk '/^## Quick start/ { q = 1 } q && /^```sh/ { b = 1; next } b && /^```/ { exit } b' "$root/README.md")
[ "${#steps[@]}" -ge 6 ] || fail "README.md has no quick start block"

if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  runas="setpriv --reuid=$(id -u nobody) --regid=$(id -g nobody) --clear-groups"
else
  user=$(id -un)
  runas=
  echo "(not root: the quick start runs as $user, the files' owner, without sudo)"
fi
port=
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 20000))
  grep -qi ":$(printf '%04X' "$p") " /proc/net/tcp || { port=$p; break; }
done
[ -n "$port" ] || fail "no free port found"

# What the README's lines become in the scratch root.
translate() {
  SCRATCH=$scratch QS_USER=$user QS_RUNAS=$runas QS_PORT=$port perl -pe '
    s{\bsudo -u bbs }{$ENV{QS_RUNAS} }g;
    s{\bsudo }{}g;
    s{(?<![/\w-])bbs(?![\w/-])}{$ENV{QS_USER}}g;
    s{(?<=\s)build(?=\s|$)}{$ENV{SCRATCH}/build}g;
    s{/srv/bbs}{$ENV{SCRATCH}/srv/bbs}g;
    s{/usr/local}{$ENV{SCRATCH}/usr/local}g;
    s{\b2323\b}{$ENV{QS_PORT}}g;
    s{^\s*telnet (\S+) (\S+)}{quickstart_call $1 $2};
    s{(socat-telnet\.sh [^#]*?)\s*(#.*)?$}{$1 >>"$ENV{SCRATCH}/frontend.log" 2>&1 &\n}'
}

script=$scratch/quickstart.sh
{
  echo "set -euo pipefail"
  echo "export DESTDIR=$scratch PATH=$scratch/usr/local/bin:\$PATH"
  echo "cd $root"
  cat <<EOF
# The caller: telnet on the front end's port once it listens, until the menu shows; ENTER chooses
# the highlighted button, and the door writes the node's DOIT menu and ends the call.
quickstart_call() {
  local hex end out= chunk doit=$scratch/srv/bbs/RG/MENUS/DOIT2.MNU
  hex=\$(printf '%04X' "\$2")
  end=\$((SECONDS + 30))
  until grep -q "0100007F:\$hex 00000000:0000 0A" /proc/net/tcp; do
    [ \$SECONDS -lt \$end ] || { echo "nothing listens on port \$2"; cat $scratch/frontend.log; return 1; }
    sleep 0.1
  done
  coproc CALLER { exec telnet "\$1" "\$2" 2>&1; }
  while [[ \$out != *"Scan New Messages"* ]]; do
    [ \$SECONDS -lt \$end ] || { echo "the caller saw no menu:"; printf '%s\n' "\$out" | cat -v | tail -5; cat $scratch/frontend.log; return 1; }
    chunk=
    LC_ALL=C IFS= read -r -d '' -t 1 -n 4096 chunk <&"\${CALLER[0]}" || true
    out+=\$chunk
  done
  echo "   the caller sees the menu (\$(printf '%s' "\$out" | wc -c) bytes)"
  printf '\r' >&"\${CALLER[1]}"
  until [ -s "\$doit" ]; do
    [ \$SECONDS -lt \$end ] || { echo "no DOIT2.MNU after ENTER"; cat $scratch/frontend.log; return 1; }
    sleep 0.1
  done
  grep -q FIRSTCMD "\$doit" || { echo "DOIT2.MNU holds no command"; return 1; }
  echo "   ENTER chose: the door wrote \${doit#$scratch}"
}
EOF
  for line in "${steps[@]}"; do
    printf 'echo %q\n' "\$ $line"
    translate <<<"$line"
  done
} >"$script"

setsid bash "$script" &
group=$!
wait "$group" || fail "the quick start stopped (the script run was $script)"
grep -q 'Call on node 2' "$scratch/srv/bbs/RG/GLIMBAR/glimbar.log" ||
  fail "the door's log has no line for the call"
echo "quick start: every step ran, the caller chose; $((SECONDS - started)) s"
