#!/usr/bin/env bash
# Runs the tray check on a private Xvfb display with trayer as the system tray. Exit 77 (skipped) when Xvfb or
# trayer are missing.
set -euo pipefail
exe=$1
command -v Xvfb >/dev/null && command -v trayer >/dev/null || { echo "Xvfb or trayer missing"; exit 77; }
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start"; cat "$tmp/xvfb.log"; exit 77; }
export DISPLAY=":$(head -1 "$tmp/display")"
trayer --edge bottom --align right --widthtype pixel --width 200 --height 32 >"$tmp/trayer.log" 2>&1 &
pids+=($!)
sleep 1
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$tmp"
chmod 700 "$tmp"
# The tray on a desktop's session bus would be a StatusNotifierItem, not the X tray this test watches: the
# program gets a private bus that has no notifier watcher (or none at all).
bus_config="$(cd "$(dirname "$0")/../support" && pwd)/private-session-bus.conf"
if command -v dbus-run-session >/dev/null; then
    timeout 60 dbus-run-session --config-file="$bus_config" -- "$exe"
else
    DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-session-bus" timeout 60 "$exe"
fi
