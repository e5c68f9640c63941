# A private MariaDB server for the advertisement table: mariadb-install-db into a folder, mariadbd on a free
# loopback port as the current user (no system service). Sourced by scripts/with-test-services (and by ./run).
# Creates the database with the table "banner" (row "ADBANNER") and two accounts: a reader that may only SELECT
# that table (what clients get) and an administrator that may also UPDATE it. Exports KORVEX_MARIADB_PORT,
# KORVEX_MARIADB_DATABASE, KORVEX_MARIADB_READER / _READER_PASSWORD, KORVEX_MARIADB_ADMIN / _ADMIN_PASSWORD and
# KORVEX_MARIADB_CTL, a script taking "stop" or "start" (tests stop the server mid-run and bring it back).

korvex_free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# korvex_start_mariadb DIR [DATABASE]
korvex_start_mariadb() {
    local dir=$1 database=${2:-korvex_ads}
    if [ ! -x /usr/sbin/mariadbd ] || ! command -v mariadb-install-db >/dev/null 2>&1 ||
        ! command -v mariadb >/dev/null 2>&1; then
        echo "mariadb: mariadb-server not installed; advertisement database tests will be skipped"
        return 0
    fi
    mkdir -p "$dir"
    local user port
    user=$(id -un)
    port=$(korvex_free_port)
    if ! mariadb-install-db --no-defaults --datadir="$dir/data" --user="$user" --skip-test-db \
        --auth-root-authentication-method=normal >"$dir/install.log" 2>&1; then
        echo "mariadb: mariadb-install-db failed; advertisement database tests will be skipped"
        tail -n 5 "$dir/install.log"
        return 0
    fi
    cat >"$dir/ctl" <<CTL
#!/usr/bin/env bash
# stop | start: the private MariaDB of this run.
case "\$1" in
stop)
    [ -e "$dir/mariadbd.pid" ] && kill "\$(cat "$dir/mariadbd.pid")" 2>/dev/null
    for i in \$(seq 1 100); do [ -e "$dir/mariadbd.pid" ] || exit 0; sleep 0.1; done
    exit 1 ;;
start)
    /usr/sbin/mariadbd --no-defaults --datadir="$dir/data" --user="$user" --bind-address=127.0.0.1 \\
        --port=$port --socket="$dir/mysql.sock" --pid-file="$dir/mariadbd.pid" --skip-name-resolve \\
        --innodb-buffer-pool-size=16M --log-error="$dir/error.log" >/dev/null 2>&1 &
    for i in \$(seq 1 200); do
        mariadb --no-defaults -S "$dir/mysql.sock" -u root -e 'SELECT 1' >/dev/null 2>&1 && exit 0
        sleep 0.1
    done
    exit 1 ;;
esac
exit 2
CTL
    chmod +x "$dir/ctl"
    if ! "$dir/ctl" start; then
        echo "mariadb: could not start; advertisement database tests will be skipped. Log:"
        tail -n 10 "$dir/error.log" 2>/dev/null || true
        "$dir/ctl" stop || true
        return 0
    fi
    local reader_password admin_password
    reader_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_hex(12))')
    admin_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_hex(12))')
    mariadb --no-defaults -S "$dir/mysql.sock" -u root <<SQL
CREATE DATABASE $database;
CREATE TABLE $database.banner (name VARCHAR(32) NOT NULL PRIMARY KEY, url VARCHAR(255) NOT NULL DEFAULT '',
    ClickURL VARCHAR(16) NOT NULL DEFAULT 'OFF');
INSERT INTO $database.banner (name, url, ClickURL) VALUES ('ADBANNER', '', 'OFF');
CREATE USER 'korvex_reader'@'127.0.0.1' IDENTIFIED BY '$reader_password';
GRANT SELECT ON $database.banner TO 'korvex_reader'@'127.0.0.1';
CREATE USER 'korvex_admin'@'127.0.0.1' IDENTIFIED BY '$admin_password';
GRANT SELECT, INSERT, UPDATE ON $database.banner TO 'korvex_admin'@'127.0.0.1';
SQL
    export KORVEX_MARIADB_PORT=$port KORVEX_MARIADB_DATABASE=$database KORVEX_MARIADB_CTL=$dir/ctl
    export KORVEX_MARIADB_SOCKET=$dir/mysql.sock
    export KORVEX_MARIADB_READER=korvex_reader KORVEX_MARIADB_READER_PASSWORD=$reader_password
    export KORVEX_MARIADB_ADMIN=korvex_admin KORVEX_MARIADB_ADMIN_PASSWORD=$admin_password
    on_exit "'$dir/ctl' stop"
    echo "mariadb: 127.0.0.1:$port, database $database"
}

if [ -n "${KORVEX_TEST_RUNTIME:-}" ] && declare -F on_exit >/dev/null; then
    korvex_start_mariadb "$KORVEX_TEST_RUNTIME/mariadb"
fi
