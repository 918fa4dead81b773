#!/usr/bin/env bash
# The README's quick start, run as written: its commands are taken from README.md itself (the
# first sh block under "## Quick start"), then the sysop's layout commands from docs/sysop.md
# (step 4: edit, check, preview), then the package route after the install. Nothing on this
# machine is touched:
#   - as root, each run is in a private mount and process namespace where /etc (a copy: useradd
#     adds `bbs` there), /usr/local, /srv, /home and /root are scratch directories, so the lines
#     run exactly as written. Twice: as root with no sudo on PATH, and as a user `sysop` with sudo
#     (the real one: scripts/test.sh installs it), each on its own copy of this checkout;
#   - as anyone else (and as a root that may not make a mount namespace), once, as that user, who
#     owns the files anyway: a stand-in sudo runs its command as that user, `bbs` is that user,
#     and /srv/bbs, /usr/local and the build directory lie in a scratch directory;
#   - the telnet port is a free one;
#   - the last step, telnet, is a caller: it must see the menu and choose, and the door must write
#     DOIT2.MNU in the tree; the layout edit is typed into glimset on a pseudo-terminal (script),
#     and a second caller must see the edited layout and choose on it.
# Each line is shown as the file has it, then what was run; the wall time is printed at the end.
#   tests/install/quickstart_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
started=$SECONDS
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
for tool in telnet socat setpriv perl script tar; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh socat inetutils-telnet)"
done

scratch=$(mktemp -d)
chmod 755 "$scratch" # the BBS's user reaches its tree and the installed programs through it
group=
cleanup() {
  # A run's front end (socat and any door it runs) is in the run's own process group.
  [ -z "$group" ] || kill -TERM -- "-$group" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The sh block that follows the first line matching the pattern, in the file.
block() {
  awk -v start="$2" '$0 ~ start { q = 1 } q && /^```sh/ { b = 1; next } b && /^```/ { exit } b' "$1"
}
mapfile -t steps < <(block "$root/README.md" '^## Quick start')
[ "${#steps[@]}" -ge 6 ] || fail "README.md has no quick start block"
mapfile -t layout_steps < <(block "$root/docs/sysop.md" '^\*\*4\. Edit and check the layout')
[ "${#layout_steps[@]}" -ge 3 ] || fail "docs/sysop.md has no block in step 4"

free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 20000))
    grep -qi ":$(printf '%04X' "$p") " /proc/net/tcp /proc/net/tcp6 || { echo "$p"; return; }
  done
  fail "no free port found"
}

# A copy of this checkout (without build directories), where a user of the quick start has one.
copy_checkout() {
  mkdir -p "$1"
  tar -C "$root" --exclude='./build*' --exclude=./out --exclude=./.git -cf - . | tar -C "$1" -xf -
}

# The script of one run: TREE is /srv/bbs as the run sees it, CHECKOUT the checkout, LOG a file
# the run's user may write, BUILD the build directory; then the lines, each through translate.
write_script() {
  local tree=$1 checkout=$2 log=$3 build=$4 line
  echo "set -euo pipefail"
  echo "cd $checkout"
  cat <<EOF
# The caller: telnet on the front end's port once it listens, until the menu shows (with the
# text in \$3, by default the demo's first title); ENTER chooses the highlighted button, the door
# writes the node's DOIT menu and ends the call.
quickstart_call() {
  local hex end out= chunk doit=$tree/RG/MENUS/DOIT2.MNU want=\${3:-Scan New Messages} since
  since=\$(mktemp)
  hex=\$(printf '%04X' "\$2")
  end=\$((SECONDS + 30))
  until grep -q "0100007F:\$hex 00000000:0000 0A" /proc/net/tcp; do
    [ \$SECONDS -lt \$end ] || { echo "nothing listens on port \$2"; cat $log; return 1; }
    sleep 0.1
  done
  coproc CALLER { exec telnet "\$1" "\$2" 2>&1; }
  local caller=\$CALLER_PID
  while [[ \$out != *"\$want"* ]]; do
    [ \$SECONDS -lt \$end ] || { echo "the caller saw no menu with \$want:"; printf '%s\n' "\$out" | cat -v | tail -5; cat $log; return 1; }
    chunk=
    LC_ALL=C IFS= read -r -d '' -t 1 -n 4096 chunk <&"\${CALLER[0]}" || true
    out+=\$chunk
  done
  echo "   the caller sees the menu with \$want (\$(printf '%s' "\$out" | wc -c) bytes)"
  printf '\r' >&"\${CALLER[1]}"
  # The door writes the menu, then lets the caller go: telnet ends.
  while kill -0 "\$caller" 2>/dev/null; do
    [ \$SECONDS -lt \$end ] || { echo "the call did not end after ENTER"; cat $log; return 1; }
    sleep 0.1
  done
  [ -n "\$(find "\$doit" -newer "\$since" 2>/dev/null)" ] || { echo "no new DOIT2.MNU after ENTER"; cat $log; return 1; }
  rm -f "\$since"
  grep -q FIRSTCMD "\$doit" || { echo "DOIT2.MNU holds no command"; return 1; }
  echo "   ENTER chose: the door wrote \$doit"
}
# The sysop's edit: the command on a pseudo-terminal; the first button's title becomes CHANGED,
# then Q and Y save.
quickstart_edit() {
  local end=\$((SECONDS + 30)) out= chunk command
  command="\$(declare -f asbbs); SUDO='\$SUDO'; \$*"
  coproc EDITOR { TERM=xterm SHELL=/bin/bash exec script -qfec "\$command" /dev/null 2>&1; }
  local pid=\$EDITOR_PID
  expect_screen() {
    while [[ \$out != *"\$1"* ]]; do
      [ \$SECONDS -lt \$end ] || { echo "the editor did not show \$1:"; printf '%s\n' "\$out" | cat -v | tail -5; return 1; }
      chunk=
      LC_ALL=C IFS= read -r -d '' -t 1 -n 4096 chunk <&"\${EDITOR[0]}" || true
      out+=\$chunk
    done
  }
  expect_screen "GLIMBAR Editor"
  printf 'tCHANGED\rq' >&"\${EDITOR[1]}"
  expect_screen "before you quit?"
  printf 'y' >&"\${EDITOR[1]}"
  wait "\$pid" || { echo "the editor ended with \$?"; return 1; }
  grep -q CHANGED $tree/RG/GLIMBAR/MAIN.DAT || { echo "the edit was not saved"; return 1; }
  [ "\$(stat -c %U $tree/RG/GLIMBAR/MAIN.DAT)" = "\$(stat -c %U $tree/RG/DATA/USERS.DAT)" ] ||
    { echo "the saved layout changed hands"; ls -l $tree/RG/GLIMBAR; return 1; }
  echo "   the edit was saved, the layout still the tree owner's"
}
EOF
  for line in "${steps[@]}"; do
    printf 'echo %q\n' "\$ $line"
    translate <<<"$line"
  done
  echo "echo '-- the sysop edits, checks and previews the layout (docs/sysop.md, step 4)'"
  for line in "${layout_steps[@]}"; do
    printf 'echo %q\n' "\$ $line"
    translate <<<"$line"
  done
  cat <<EOF
sed 's/<[^>]*>//g' ~/menu.html | grep -q CHANGED || { echo "the preview does not show the edit"; exit 1; }
echo "   the preview shows the edit"
echo '-- a caller on the edited layout'
quickstart_call 127.0.0.1 $port CHANGED
echo '-- the package route after the install'
cd $checkout
echo '\$ (cd build && cpack -G DEB)'
(cd $build && env -u DESTDIR cpack -G DEB >/dev/null)
ls $build/glimbar_*.deb
EOF
}

# What every run changes in the lines: the port, the caller's telnet, the front end in the
# background (its output in the log), the editor on a pseudo-terminal.
translate_common() {
  QS_PORT=$port QS_LOG=$1 perl -pe '
    s{\b2323\b}{$ENV{QS_PORT}}g;
    s{^\s*telnet (\S+) (\S+)}{quickstart_call $1 $2};
    s{(socat-telnet\.sh [^#]*?)\s*(#.*)?$}{$1 >>"$ENV{QS_LOG}" 2>&1 &\n};
    s{^(asbbs glimset MAIN\.DAT)\s*(#.*)?$}{quickstart_edit $1\n}'
}

# One run in its own namespaces: $1 root or sysop.
run_in_namespace() {
  local who=$1 ns=$scratch/$1 home checkout
  mkdir -p "$ns"/{usr-local,srv,home,root} "$ns/log"
  chmod 1777 "$ns/log"
  cp -a /etc "$ns/etc"
  if [ "$who" = root ]; then
    home=/root
  else
    home=/home/sysop
    echo "sysop ALL=(ALL) NOPASSWD: ALL" >"$ns/etc/sudoers.d/quickstart"
    chmod 440 "$ns/etc/sudoers.d/quickstart"
  fi
  checkout=$home/glimbar
  copy_checkout "$ns$home/glimbar"
  : >"$ns/nosudo"
  port=$(free_port)
  translate() { translate_common "$ns/log/frontend.log"; }
  write_script /srv/bbs "$checkout" "$ns/log/frontend.log" "$checkout/build" >"$ns/quickstart.sh"
  # The namespace's init: the scratch directories in place, the user made, then the run as that
  # user with a login's environment. When it ends, every process of the run ends with it.
  cat >"$ns/init.sh" <<EOF
set -eu
mount --bind "$ns/etc" /etc
mount --bind "$ns/usr-local" /usr/local
mount --bind "$ns/srv" /srv
mount --bind "$ns/home" /home
mount --bind "$ns/root" /root
if [ $who = root ]; then
  [ ! -e /usr/bin/sudo ] || mount --bind "$ns/nosudo" /usr/bin/sudo
  exec env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=xterm \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash "$ns/quickstart.sh"
fi
/usr/sbin/useradd -M -d /home/sysop -s /bin/bash sysop
chown -R sysop: /home/sysop
exec setpriv --reuid=sysop --regid=sysop --init-groups env -i HOME=/home/sysop USER=sysop \
  LOGNAME=sysop SHELL=/bin/bash TERM=xterm PATH=/usr/local/bin:/usr/bin:/bin bash "$ns/quickstart.sh"
EOF
  echo "-- as $who$([ "$who" = root ] && echo ", no sudo on PATH" || echo ", a user with sudo")"
  setsid unshare --mount --propagation private --pid --fork --kill-child --mount-proc bash "$ns/init.sh" &
  group=$!
  wait "$group" || fail "the quick start as $who stopped (the script run was $ns/quickstart.sh)"
  group=
  grep -q 'Call on node 2' "$ns/srv/bbs/RG/GLIMBAR/glimbar.log" ||
    fail "as $who: the door's log has no line for the call"
}

# The run as a user who is not root: everything is that user's own.
run_as_owner() {
  local user fake=$scratch/fakebin
  user=$(id -un)
  echo "(not root: the quick start runs as $user, the files' owner, with a sudo that changes nobody)"
  mkdir -p "$fake" "$scratch/srv" "$scratch/home"
  cat >"$fake/sudo" <<'EOF'
#!/bin/sh
# sudo for a run as the files' owner: the command runs as this user (runuser's user is this one).
if [ "$1" = runuser ]; then shift 3; [ "$1" != -- ] || shift; fi
exec "$@"
EOF
  chmod 755 "$fake/sudo"
  port=$(free_port)
  translate() {
    SCRATCH=$scratch QS_USER=$user perl -pe '
      s{(?<![/\w-])bbs(?![\w/-])}{$ENV{QS_USER}}g;
      s{(?<=\s)build(?=\s|$)}{$ENV{SCRATCH}/build}g;
      s{/srv/bbs}{$ENV{SCRATCH}/srv/bbs}g;
      s{/usr/local}{$ENV{SCRATCH}/usr/local}g;' | translate_common "$scratch/frontend.log"
  }
  {
    echo "export DESTDIR=$scratch HOME=$scratch/home PATH=$fake:$scratch/usr/local/bin:\$PATH"
    write_script "$scratch/srv/bbs" "$root" "$scratch/frontend.log" "$scratch/build"
  } >"$scratch/quickstart.sh"
  setsid bash "$scratch/quickstart.sh" &
  group=$!
  wait "$group" || fail "the quick start stopped (the script run was $scratch/quickstart.sh)"
  # The front end in its background is still in the run's process group: the cleanup ends it.
  grep -q 'Call on node 2' "$scratch/srv/bbs/RG/GLIMBAR/glimbar.log" ||
    fail "the door's log has no line for the call"
}

if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  command -v sudo >/dev/null || fail "sudo is missing (apt-get install sudo): the run as a user with sudo needs it"
  run_in_namespace root
  run_in_namespace sysop
else
  # A root that may not make a mount namespace (a chroot, a container without CAP_SYS_ADMIN) runs
  # the lines as the files' owner too, in the scratch directory, rather than on this system.
  [ "$(id -u)" -ne 0 ] || echo "(root, but no mount namespace can be made here: the run as root and as a user with sudo needs one)"
  run_as_owner
fi
echo "quick start: every step ran, the caller chose, the sysop edited and previewed, a caller chose on the edit; $((SECONDS - started)) s"
