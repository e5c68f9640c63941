#!/usr/bin/env bash
# Runs the keyring cases against a real keyring: a private D-Bus session with GNOME Keyring's Secret Service,
# its login keyring created and unlocked with a throw-away password. Exit 77 (skipped) when the bus daemon or
# the keyring daemon is missing.
set -euo pipefail
exe=$1
if [ "${KORVEX_KEYRING_INNER:-}" != 1 ]; then
    command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null ||
        { echo "dbus-run-session or gnome-keyring-daemon missing"; exit 77; }
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    mkdir -m 700 "$tmp/runtime"
    HOME="$tmp" XDG_RUNTIME_DIR="$tmp/runtime" XDG_DATA_HOME="$tmp/share" XDG_CONFIG_HOME="$tmp/config" \
        KORVEX_KEYRING_INNER=1 dbus-run-session -- "$0" "$exe"
    exit $?
fi
eval "$(printf 'throwaway' | gnome-keyring-daemon --unlock --components=secrets)"
export QT_QPA_PLATFORM=offscreen
out=$(timeout 120 "$exe" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
# Every case must have run against the keyring, none skipped for want of one.
if echo "$out" | grep -q '\[  SKIPPED \]'; then echo "cases were skipped: no keyring"; exit 1; fi
