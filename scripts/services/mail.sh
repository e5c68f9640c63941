# A private mail server for the e-mail tests: Dovecot's POP3 service on a free loopback port, with users in a
# passwd-file and their mail in maildirs, and an SMTP receiver (mail_receiver.py on aiosmtpd) that delivers into
# the same maildirs. Sourced by scripts/with-test-services (and by ./run); exports KORVEX_MAIL_POP3_PORT,
# KORVEX_MAIL_SMTP_PORT, KORVEX_MAIL_DOMAIN, KORVEX_MAIL_USERS (a folder of passwd-files, one per user, named
# user@domain, holding "user@domain:{PLAIN}password": Dovecot looks at a changed file at most once a second, so
# a user added by a test is a new file rather than a line more) and KORVEX_MAIL_ROOT (the maildir of
# user@domain is $KORVEX_MAIL_ROOT/user@domain).

korvex_free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# korvex_start_mail DIR DOMAIN [user ...]: the users get the password "secret1".
korvex_start_mail() {
    local dir=$1 domain=$2
    shift 2
    if ! command -v dovecot >/dev/null 2>&1 || [ ! -e /usr/lib/dovecot/pop3 ] ||
        ! /usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1; then
        echo "mail: dovecot-core, dovecot-pop3d or python3-aiosmtpd not installed; mail server tests will be skipped"
        return 0
    fi
    mkdir -p "$dir/run" "$dir/mail"
    # Dovecot refuses to run its login processes, and to serve mail, as root: under root everything runs as
    # "nobody", which must be able to reach the folder and write the maildirs others create.
    local prefix=() user group
    user=$(id -un)
    group=$(id -gn)
    if [ "$(id -u)" -eq 0 ]; then
        user=nobody
        group=$(id -gn nobody)
        prefix=(setpriv --reuid=nobody --regid="$group" --clear-groups)
        local d=$dir
        while [ "$d" != / ] && [ "$d" != . ]; do
            chmod o+x "$d" 2>/dev/null || true
            d=$(dirname "$d")
        done
        chmod 777 "$dir/run" "$dir/mail"
    fi
    local users="$dir/users" u
    mkdir -p "$users"
    chmod 777 "$users"
    for u in "$@"; do
        echo "$u@$domain:{PLAIN}secret1" >"$users/$u@$domain"
        chmod 644 "$users/$u@$domain"
    done
    local pop3_port
    pop3_port=$(korvex_free_port)
    cat >"$dir/dovecot.conf" <<CONF
protocols = pop3
listen = 127.0.0.1
base_dir = $dir/run
state_dir = $dir/run/state
instance_name = korvex-mail-$$
log_path = $dir/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
default_login_user = $user
default_internal_user = $user
default_internal_group = $group
mail_location = maildir:$dir/mail/%Lu
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%Lu $users/%Lu
}
userdb {
  driver = static
  args = home=$dir/mail/%Lu
}
service pop3-login {
  chroot =
  inet_listener pop3 {
    port = $pop3_port
  }
}
service anvil {
  chroot =
}
CONF
    : >"$dir/dovecot.log"
    chmod 666 "$dir/dovecot.log"
    "${prefix[@]}" dovecot -F -c "$dir/dovecot.conf" >>"$dir/dovecot.out" 2>&1 &
    local dovecot_pid=$!
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/mail_receiver.py" 0 "$users" "$dir/mail" "$domain" \
        >"$dir/smtp.log" 2>&1 &
    local smtp_pid=$!
    local i smtp_port=""
    for i in $(seq 1 100); do
        smtp_port=$(sed -n 's/^LISTEN smtp [0-9.]*:\([0-9]*\).*/\1/p' "$dir/smtp.log")
        if [ -n "$smtp_port" ] && grep -q "starting up" "$dir/dovecot.log" &&
            /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $pop3_port), 1).close()" \
                2>/dev/null; then
            export KORVEX_MAIL_POP3_PORT=$pop3_port KORVEX_MAIL_SMTP_PORT=$smtp_port KORVEX_MAIL_DOMAIN=$domain
            export KORVEX_MAIL_USERS=$users KORVEX_MAIL_ROOT=$dir/mail
            on_exit "kill $dovecot_pid $smtp_pid 2>/dev/null; wait $dovecot_pid $smtp_pid 2>/dev/null"
            echo "mail: POP3 on 127.0.0.1:$pop3_port, SMTP on 127.0.0.1:$smtp_port, domain $domain"
            return 0
        fi
        kill -0 "$dovecot_pid" 2>/dev/null && kill -0 "$smtp_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "mail: could not start; mail server tests will be skipped. Logs:"
    tail -n 10 "$dir/dovecot.log" "$dir/dovecot.out" "$dir/smtp.log" 2>/dev/null || true
    kill "$dovecot_pid" "$smtp_pid" 2>/dev/null || true
    return 0
}

if [ -n "${KORVEX_TEST_RUNTIME:-}" ] && declare -F on_exit >/dev/null; then
    korvex_start_mail "$KORVEX_TEST_RUNTIME/mail" korvex.test
fi
