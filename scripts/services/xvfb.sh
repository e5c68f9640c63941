# A private X server (Xvfb) for the end-to-end tests that run the real program in real X windows and drive them
# with xdotool. Sourced by scripts/with-test-services; exports KORVEX_TEST_DISPLAY (":N") when it runs. Tests
# that need it report themselves skipped when it is not set.
korvex_start_xvfb() {
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "xvfb: not installed; end-to-end window tests will be skipped"
        return 0
    fi
    local dir="$KORVEX_TEST_RUNTIME/xvfb"
    mkdir -p "$dir"
    # -displayfd: the server picks a free display number and writes it, so parallel runs never collide.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/log" 2>&1 &
    local pid=$!
    local i
    for i in $(seq 1 100); do
        if [ -s "$dir/display" ]; then
            export KORVEX_TEST_DISPLAY=":$(head -n 1 "$dir/display")"
            on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
            echo "xvfb: running (pid $pid), KORVEX_TEST_DISPLAY=$KORVEX_TEST_DISPLAY"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "xvfb: could not start; end-to-end window tests will be skipped. Log:"
    tail -n 20 "$dir/log" || true
    kill "$pid" 2>/dev/null || true
    return 0
}
korvex_start_xvfb
