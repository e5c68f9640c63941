# A private D-Bus session bus for every test, so that nothing a test runs (the real program in the end-to-end
# tests included) reaches the desktop's session bus: no notice pops up on the developer's screen, no password
# lands in his keyring, and a notification daemon or keyring installed on the machine cannot be started on
# demand (the bus's configuration has no service folders). Sourced by scripts/with-test-services; exports
# DBUS_SESSION_BUS_ADDRESS. When no bus can start, the address points nowhere: the tests then see no session bus,
# as on a bare machine, rather than the desktop's.
korvex_start_session_bus() {
    local config="$PWD/tests/support/private-session-bus.conf"
    if ! command -v dbus-daemon >/dev/null 2>&1; then
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$KORVEX_TEST_RUNTIME/no-session-bus"
        echo "dbus: dbus-daemon not installed; tests run without a session bus"
        return 0
    fi
    local dir="$KORVEX_TEST_RUNTIME/dbus"
    mkdir -p "$dir"
    dbus-daemon --config-file="$config" --nofork --nopidfile --print-address=3 3>"$dir/address" >"$dir/log" 2>&1 &
    local pid=$!
    local i
    for i in $(seq 1 50); do
        if [ -s "$dir/address" ]; then
            export DBUS_SESSION_BUS_ADDRESS
            DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/address")
            on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
            echo "dbus: private session bus (pid $pid)"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$KORVEX_TEST_RUNTIME/no-session-bus"
    echo "dbus: could not start a private session bus; tests run without one. Log:"
    tail -n 20 "$dir/log" || true
    kill "$pid" 2>/dev/null || true
    return 0
}
korvex_start_session_bus
