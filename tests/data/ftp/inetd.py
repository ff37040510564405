#!/usr/bin/python3
"""inetd for one listening socket: starts the command once for each client, with the connection
as its standard input and output, for a server in inetd mode (proftpd's "ServerType inetd"). The
sessions still running end with it."""
import argparse
import signal
import subprocess
import sys

from ftp_peer import add_listener_arguments, listener_of


def main():
    parser = argparse.ArgumentParser()
    add_listener_arguments(parser)
    parser.add_argument("command", nargs=argparse.REMAINDER, help="-- PROGRAM [ARGUMENT...]")
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    listener = listener_of(args)
    sessions = []

    def stop(*_):
        for session in sessions:
            session.terminate()
        for session in sessions:
            session.wait()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    while True:
        client, _ = listener.accept()
        # Reaps the sessions that ended meanwhile.
        sessions = [session for session in sessions if session.poll() is None]
        with client:
            sessions.append(subprocess.Popen(command, stdin=client, stdout=client))


if __name__ == "__main__":
    main()
