# A small HTTP server on loopback (Python's http.server) serving a folder: banner pictures and the notice
# page. Sourced by scripts/with-test-services (and by ./run). Exports KORVEX_WEB_ROOT (the folder; tests put
# their files there) and KORVEX_WEB_PORT.

korvex_free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# korvex_start_web DIR
korvex_start_web() {
    local dir=$1
    mkdir -p "$dir/root"
    local port i
    port=$(korvex_free_port)
    /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$dir/root" >"$dir/web.log" 2>&1 &
    local pid=$!
    for i in $(seq 1 100); do
        if /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1).close()" \
            2>/dev/null; then
            export KORVEX_WEB_ROOT=$dir/root KORVEX_WEB_PORT=$port
            on_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
            echo "web: http://127.0.0.1:$port/ serving $dir/root"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "web: could not start; web server tests will be skipped"
    kill "$pid" 2>/dev/null || true
    return 0
}

if [ -n "${KORVEX_TEST_RUNTIME:-}" ] && declare -F on_exit >/dev/null; then
    korvex_start_web "$KORVEX_TEST_RUNTIME/web"
fi
