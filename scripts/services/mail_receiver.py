#!/usr/bin/python3
"""SMTP receiver for the test mail server: accepts mail from users of a Dovecot passwd-file (AUTH LOGIN or PLAIN,
allowed without TLS because it listens on loopback only) and delivers each message into the maildir of every
recipient of the served domain, where Dovecot's POP3 service finds it.

    mail_receiver.py PORT USERS_DIR MAIL_ROOT DOMAIN

Prints "LISTEN smtp 127.0.0.1:PORT" once it accepts connections (PORT 0 picks a free one).
"""
import asyncio
import os
import socket
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

port, users_dir, mail_root, domain = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4].lower()


def password_of(user):
    # One passwd-file per user (see mail.sh), read at every logon, so that tests may add users at any time.
    if "/" in user or user.startswith("."):
        return None
    try:
        with open(os.path.join(users_dir, user), encoding="utf-8") as f:
            for line in f:
                name, _, rest = line.rstrip("\n").partition(":")
                secret = rest.split(":", 1)[0]
                if name.lower() == user and secret.startswith("{PLAIN}"):
                    return secret[len("{PLAIN}"):]
    except OSError:
        pass
    return None


def authenticate(server, session, envelope, mechanism, auth_data):
    if not isinstance(auth_data, LoginPassword):
        return AuthResult(success=False, handled=False)
    user = auth_data.login.decode("utf-8", "replace").lower()
    expected = password_of(user)
    ok = expected is not None and expected == auth_data.password.decode("utf-8", "replace")
    return AuthResult(success=ok, handled=False)


counter = 0


def deliver(user, data):
    # Maildir delivery: write into tmp, then rename into new. Folders and files are open to every local user,
    # as Dovecot may run under another account than this script (see mail.sh).
    global counter
    counter += 1
    old = os.umask(0)
    try:
        box = os.path.join(mail_root, user)
        for sub in ("tmp", "new", "cur"):
            os.makedirs(os.path.join(box, sub), mode=0o777, exist_ok=True)
        name = "%d.M%dP%dQ%d.%s" % (time.time(), time.time_ns() % 1000000, os.getpid(), counter,
                                   socket.gethostname())
        tmp = os.path.join(box, "tmp", name)
        with open(os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666), "wb") as f:
            f.write(data)
        os.rename(tmp, os.path.join(box, "new", name))
    finally:
        os.umask(old)


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if not address.lower().endswith("@" + domain):
            return "550 5.1.1 Not a mailbox of this server"
        if password_of(address.lower()) is None:
            return "550 5.1.1 No such mailbox"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if not session.authenticated:
            return "530 5.7.0 Authentication required"
        data = envelope.original_content or envelope.content
        if isinstance(data, str):
            data = data.encode("utf-8")
        data = data.replace(b"\r\n", b"\n")
        for rcpt in envelope.rcpt_tos:
            deliver(rcpt.lower(), data)
        return "250 OK delivered"


def end_with_parent():
    # The script that started the receiver may end without stopping it (killed, or a terminal closed): the
    # receiver then ends too (prctl PR_SET_PDEATHSIG, Linux).
    try:
        import ctypes
        import signal
        ctypes.CDLL(None, use_errno=True).prctl(1, int(signal.SIGTERM), 0, 0, 0)
    except (OSError, AttributeError):
        pass


def main():
    end_with_parent()
    sock = socket.socket()
    sock.bind(("127.0.0.1", port))
    chosen = sock.getsockname()[1]
    sock.close()
    controller = Controller(Handler(), hostname="127.0.0.1", port=chosen, authenticator=authenticate,
                            auth_require_tls=False, auth_exclude_mechanism=["CRAM-MD5"],
                            data_size_limit=64 * 1024 * 1024, decode_data=False)
    controller.start()
    print("LISTEN smtp 127.0.0.1:%d" % chosen, flush=True)
    try:
        asyncio.new_event_loop().run_until_complete(asyncio.Event().wait())
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
