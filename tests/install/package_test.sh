#!/usr/bin/env bash
# The install and the Debian package, checked from a built tree (default: build/):
#   tests/install/package_test.sh [BUILD_DIR]
# 1. the manual pages: groff has no warning for them and lexgrog finds their NAME line;
# 2. `cmake --install` into a scratch prefix puts every file in its place, and the installed
#    programs run on the installed demo BBS (--check clean, --preview painted by the glimbar beside);
# 3. cpack's .deb passes lintian without an error or a warning (compressed manual pages and
#    changelog, a copyright file), installs into a scratch dpkg root (its own database, nothing on
#    this system is touched), its programs run there, and it removes without a file left behind.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

for tool in man lexgrog groff dpkg dpkg-deb cpack lintian; do
  command -v "$tool" >/dev/null || fail "$tool is missing (apt-get install man-db groff-base dpkg cmake lintian)"
done

echo "-- manual pages"
for page in "$root"/man/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): groff warnings:"$'\n'"$warnings"
  whatis=$(lexgrog "$page") || fail "$(basename "$page"): lexgrog finds no NAME line"
  echo "   $whatis"
done

# The files both the install and the package must hold, relative to the prefix.
expected=(bin/glimbar bin/glimset share/man/man1/glimbar.1.gz share/man/man1/glimset.1.gz
  share/doc/glimbar/LICENSE share/doc/glimbar/copyright share/doc/glimbar/changelog.gz
  share/doc/glimbar/README.md share/doc/glimbar/ARCHITECTURE.md
  share/doc/glimbar/examples/demo-bbs/RG/GLIMBAR/MAIN.DAT
  share/doc/glimbar/examples/demo-bbs/RG/GLIMBAR/LOCAL.CFG)
while IFS= read -r f; do expected+=("share/doc/glimbar/docs/${f#"$root/docs/"}"); done \
  < <(find "$root/docs" -type f -name '*.md')
[ -d "$root/examples" ] && while IFS= read -r f; do expected+=("share/doc/glimbar/examples/${f#"$root/examples/"}"); done \
  < <(find "$root/examples" -name node_modules -prune -o -type f -print)

# The installed programs on the installed demo BBS: versions, the usage exit code, a clean layout.
check_programs() {
  local prefix=$1 demo="$work/demo-$2"
  for f in "${expected[@]}"; do [ -e "$prefix/$f" ] || fail "$2: $f is missing"; done
  for p in glimbar glimset; do
    [ -x "$prefix/bin/$p" ] || fail "$2: bin/$p is not executable"
    "$prefix/bin/$p" --version | grep -q "^$p " || fail "$2: $p --version"
  done
  set +e
  "$prefix/bin/glimbar" </dev/null >/dev/null 2>&1
  local rc=$?
  set -e
  [ "$rc" -eq 64 ] || fail "$2: glimbar without parameters ended with $rc, not 64"
  cp -r "$prefix/share/doc/glimbar/examples/demo-bbs" "$demo"
  (cd "$demo/RG/GLIMBAR" && GLIMBAR_DRIVE_C="$demo" "$prefix/bin/glimset" --check MAIN.DAT) ||
    fail "$2: glimset --check finds mistakes in the demo's layout"
  # --preview runs the installed glimbar beside it (none is on PATH here).
  (cd "$demo/RG/GLIMBAR" && GLIMBAR_DRIVE_C="$demo" PATH=/usr/bin:/bin "$prefix/bin/glimset" --preview MAIN.DAT \
    >"$demo/menu.html") || fail "$2: glimset --preview ended with $?"
  sed 's/<[^>]*>//g' "$demo/menu.html" | grep -q "Scan New Messages" ||
    fail "$2: the preview does not show the demo's menu"
  [ -n "$(MANPATH="$prefix/share/man" man -w glimbar glimset)" ] || fail "$2: man finds no installed page"
}

echo "-- cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_programs "$work/prefix" install
echo "   $(find "$work/prefix" -type f | wc -l) files, programs run"

echo "-- the Debian package"
rm -f "$build"/glimbar_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/glimbar_*.deb)
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Installed-Size\): /   \1: /p'
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '^\./usr/' &&
  fail "the package holds files outside /usr"
# Errors and warnings alike: lintian's overrides in the package name what a static link embeds.
lint=0
report=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1) || lint=$?
report=$(grep -v '^running with root privileges' <<<"$report" || true)
[ "$lint" -eq 0 ] || fail "lintian:"$'\n'"$report"
echo "   lintian: no error, no warning${report:+ ($report)}"
dpkg_root="$work/dpkg-root"
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
: >"$dpkg_root/var/lib/dpkg/status"
dpkg_in() { dpkg --root="$dpkg_root" --log=/dev/null --force-not-root "$@"; }
dpkg_in -i "$deb" >/dev/null || fail "dpkg -i"
dpkg-query --root="$dpkg_root" -W -f='${Status}' glimbar | grep -q 'install ok installed' ||
  fail "dpkg does not list glimbar as installed"
check_programs "$dpkg_root/usr" package
rm -rf "$work"/demo-package
echo "   installed: $(dpkg-query --root="$dpkg_root" -L glimbar | wc -l) paths, programs run"
dpkg_in -r glimbar >/dev/null || fail "dpkg -r"
left=$(find "$dpkg_root" -mindepth 1 -not -path "$dpkg_root/var" -not -path "$dpkg_root/var/lib" \
  -not -path "$dpkg_root/var/lib/dpkg" -not -path "$dpkg_root/var/lib/dpkg/*")
[ -z "$left" ] || fail "left behind after dpkg -r:"$'\n'"$left"
status=$(dpkg-query --root="$dpkg_root" -W -f='${Status}' glimbar 2>/dev/null || true)
case "$status" in *" installed" | *config-files) fail "dpkg still lists glimbar after dpkg -r: $status" ;; esac
echo "   removed, nothing left behind"
echo "install and package: ok"
