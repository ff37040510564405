#!/usr/bin/python3
"""A pyftpdlib server on 127.0.0.1 for the tests: anonymous (as "anonymous" and as "ftp", any
password) and with one named user; optionally without SIZE, with explicit TLS, or sending files
at a given rate."""
import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

from ftp_peer import add_listener_arguments, listener_of


class AnonymousFtpAuthorizer(DummyAuthorizer):
    """Takes "ftp" as a second anonymous name: any password logs it on."""

    def validate_authentication(self, username, password, handler):
        if username == "ftp":
            return
        super().validate_authentication(username, password, handler)


def main():
    parser = argparse.ArgumentParser()
    add_listener_arguments(parser)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", help="NAME:PASSWORD of a user besides the anonymous ones")
    parser.add_argument("--no-size", action="store_true", help="answer SIZE as unknown")
    parser.add_argument("--tls", help="certificate and key (PEM) for explicit TLS")
    parser.add_argument("--send-rate", type=int, help="bytes a second of a file's data")
    args = parser.parse_args()

    authorizer = AnonymousFtpAuthorizer()
    authorizer.add_anonymous(args.root)
    authorizer.add_user("ftp", "", args.root)
    if args.user:
        name, password = args.user.split(":", 1)
        authorizer.add_user(name, password, args.root, perm="elr")

    handler = FTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        handler = TLS_FTPHandler
        handler.certfile = args.tls
        handler.tls_control_required = True
        handler.tls_data_required = True
    handler.authorizer = authorizer
    if args.send_rate:
        from pyftpdlib.handlers import ThrottledDTPHandler
        # Its buffers shrink to the rate, so even a few bytes a second trickle out.
        ThrottledDTPHandler.write_limit = args.send_rate
        handler.dtp_handler = ThrottledDTPHandler
    if args.no_size:
        handler.proto_cmds = {k: v for k, v in handler.proto_cmds.items() if k != "SIZE"}

    logging.basicConfig(level=logging.DEBUG, format="%(message)s")
    server = FTPServer(listener_of(args), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
