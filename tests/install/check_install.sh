#!/usr/bin/env bash
# check_install.sh BUILD_DIR SOURCE_DIR: `cmake --install` into a fresh prefix, then check the
# programs, the menu entry (desktop-file-validate), the icons and the factory presets.
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install check: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in zarvo-fm zarvo-render; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program missing or not executable"
done
[ "$("$prefix/bin/zarvo-fm" --version)" = "Zarvo FM 1.0" ] || fail "installed zarvo-fm does not run"
"$prefix/bin/zarvo-render" --help >/dev/null || fail "installed zarvo-render does not run"

entry="$prefix/share/applications/zarvo-fm.desktop"
[ -f "$entry" ] || fail "share/applications/zarvo-fm.desktop missing"
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate has remarks: $report"
grep -qx 'Exec=zarvo-fm' "$entry" || fail "the entry does not start zarvo-fm"
grep -qx 'Icon=zarvo-fm' "$entry" || fail "the entry does not name the zarvo-fm icon"

svg="$prefix/share/icons/hicolor/scalable/apps/zarvo-fm.svg"
png="$prefix/share/icons/hicolor/48x48/apps/zarvo-fm.png"
grep -q '<svg' "$svg" 2>/dev/null || fail "scalable icon missing"
[ "$(head -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  fail "48x48 PNG icon missing"

shopt -s nullglob
presets=("$source"/factory_presets/*.json)
if ((${#presets[@]})); then
  for preset in "${presets[@]}"; do
    cmp -s "$preset" "$prefix/share/zarvo-fm/presets/$(basename "$preset")" ||
      fail "factory preset $(basename "$preset") not installed"
  done
else
  [ ! -e "$prefix/share/zarvo-fm/presets" ] || fail "a presets folder without factory presets"
fi
echo "install check: passed (${#presets[@]} factory presets)"
