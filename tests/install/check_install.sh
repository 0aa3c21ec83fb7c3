#!/usr/bin/env bash
# check_install.sh BUILD_DIR SOURCE_DIR: `cmake --install` into a fresh prefix, then check the
# programs, the menu entry (desktop-file-validate), the icons, the factory presets, and the LV2
# bundle: found on LV2_PATH, run by lv2bench, played by the plugin tests' lilv host and by jalv.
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
bundle="$prefix/lib/lv2/zarvo-fm.lv2"
for file in manifest.ttl zarvo-fm.ttl zarvo_fm.so; do
  [ -f "$bundle/$file" ] || fail "lib/lv2/zarvo-fm.lv2/$file missing"
done
lv2_presets=("$bundle"/presets/*.ttl)
[ "${#lv2_presets[@]}" = "${#presets[@]}" ] ||
  fail "${#lv2_presets[@]} LV2 presets for ${#presets[@]} factory presets"
LV2_PATH="$prefix/lib/lv2" lv2ls | grep -qx 'urn:zarvo-fm:instrument' ||
  fail "lv2ls does not find the installed plugin"
# A plugin built with the address sanitizer loads only into programs built with it.
if ! nm -D "$bundle/zarvo_fm.so" | grep -q __asan_init; then
  LV2_PATH="$prefix/lib/lv2:/usr/lib/lv2" lv2bench -b 512 -n 44100 urn:zarvo-fm:instrument \
    >/dev/null || fail "lv2bench cannot run the installed plugin"
fi
ZARVO_LV2_BUNDLE="$bundle" "$build/tests/plugin/zarvo_plugin_tests" \
  --gtest_filter='PluginRender.ANoteSoundsFromItsOwnFrame:PluginBundle.Jalv*' >/dev/null ||
  fail "the installed plugin does not play in the lilv host or in jalv"
echo "install check: passed (${#presets[@]} factory presets, the LV2 bundle)"
