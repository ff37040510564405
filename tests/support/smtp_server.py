#!/usr/bin/python3
"""An SMTP server (aiosmtpd) that keeps every mail it receives for a test to read.

Mail number N lands in DIR/mail-N/: envelope.txt ("from: ADDRESS", then "to: ADDRESS" lines),
headers.txt ("From: ...", "To: ...", "Subject: ..."), body.txt (the text part, decoded) and each
attachment under its file name. With --tls CERT KEY the server offers STARTTLS and demands it;
with --user NAME --password SECRET it demands that login (over TLS when --tls is given). With
--watch FOLDER each mail's folder also gets seen.log, what FOLDER held as the mail arrived (see
watched_folder.py), labelled DATA.
"""
import argparse
import email
import email.policy
import os
import signal
import socket
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

import watched_folder


class Keeper:
    def __init__(self, folder, watch):
        self.folder = folder
        self.watch = watch
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            folder = os.path.join(self.folder, "mail-%d" % self.count)
        os.makedirs(folder)
        if self.watch:
            watched_folder.record(self.watch, os.path.join(folder, "seen.log"), "DATA")
        with open(os.path.join(folder, "envelope.txt"), "w") as out:
            out.write("from: %s\n" % envelope.mail_from)
            for recipient in envelope.rcpt_tos:
                out.write("to: %s\n" % recipient)
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        with open(os.path.join(folder, "headers.txt"), "w") as out:
            for name in ("From", "To", "Subject", "Reply-To"):
                if message[name] is not None:
                    out.write("%s: %s\n" % (name, message[name]))
        for part in message.walk():
            if part.is_multipart():
                continue
            name = part.get_filename()
            target = os.path.join(folder, os.path.basename(name) if name else "body.txt")
            with open(target, "wb") as out:
                out.write(part.get_payload(decode=True) or b"")
        return "250 OK"


class HandedSocketController(Controller):
    """The controller, serving on a listening socket it was handed instead of one it binds."""

    def __init__(self, handler, listening, **options):
        self._listening = listening
        super().__init__(handler, hostname="127.0.0.1", port=listening.getsockname()[1],
                         **options)

    def _create_server(self):
        return self.loop.create_server(self._factory_invoker, sock=self._listening,
                                       ssl=self.ssl_context)


def main():
    parser = argparse.ArgumentParser()
    # A listening socket handed over by the test, which chose its port.
    parser.add_argument("--listen-fd", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--watch")
    args = parser.parse_args()

    options = {}
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*args.tls)
        options.update(tls_context=context, require_starttls=True)
    if args.user:
        def authenticate(server, session, envelope, mechanism, auth_data):
            # handled=False makes the server answer a refusal with its 535 itself.
            return AuthResult(success=auth_data.login.decode() == args.user and
                              auth_data.password.decode() == args.password, handled=False)
        options.update(authenticator=authenticate, auth_required=True,
                       auth_require_tls=bool(args.tls))
    controller = HandedSocketController(Keeper(args.dir, args.watch),
                                        socket.socket(fileno=args.listen_fd), **options)
    controller.start()
    print("serving", flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *unused: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
