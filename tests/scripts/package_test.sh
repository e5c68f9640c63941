#!/bin/sh
# The Debian package of the client: built with CPack from the build folder, its control data and files
# checked with dpkg-deb, its metadata with appstreamcli, and the program unpacked into a scratch root started
# from there with a fresh user folder (the default files must come from the installed data).
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
for tool in cpack dpkg-deb appstreamcli; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
fail() { echo "FAIL: $*"; exit 1; }

appstreamcli validate --no-net "$source/data/desktop/chat.korvex.Korvex.metainfo.xml" || fail "metainfo not valid"
grep -q '^Categories=Network;Chat;InstantMessaging;$' "$source/data/desktop/chat.korvex.Korvex.desktop" ||
    fail "desktop entry categories"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/*.deb)
info=$(dpkg-deb -I "$deb")
echo "$info" | grep -q '^ Package: korvex$' || fail "package name"
echo "$info" | grep -q '^ Depends:.*libqt6widgets6' || fail "no dependency on Qt Widgets: $info"
echo "$info" | grep -q '^ Depends:.*libqt6svg6' || fail "no dependency on the SVG icons"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/korvex ./usr/share/applications/chat.korvex.Korvex.desktop \
    ./usr/share/metainfo/chat.korvex.Korvex.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/korvex.svg \
    ./usr/share/korvex/data/Data/addr.dat ./usr/lib/korvex/korvex_sound.so; do
    echo "$contents" | grep -q " $f\$" || fail "missing $f"
done
echo "$contents" | grep -q 'korvex-server' && fail "the reference server is in the client package"

dpkg-deb -x "$deb" "$work/root"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
env -u KORVEX_HOME -u KORVEX_DATA_DIR HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen KORVEX_QUIT_AFTER_SHOW=1 \
    timeout 60 "$work/root/usr/bin/korvex" >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "program did not start"; }
grep -q '^shown_ms ' "$work/run.log" || { cat "$work/run.log"; fail "no logon window"; }
[ -f "$work/home/.local/share/korvex/Data/addr.dat" ] || fail "default files not copied from the installed data"
echo "package ok: $(basename "$deb")"
