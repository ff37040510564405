#!/usr/bin/python3
"""An FTP server on 127.0.0.1 that misbehaves in one chosen way, for faults a real server does not
produce. It takes any logon, passive mode only, and serves clients one after the other.

Modes:
  malformed      answers USER with a line that has no reply code
  endless        answers USER with a multi-line reply that never ends
  longline       answers USER with a reply line of 1 MB
  pasv-elsewhere names another host in its PASV reply
  huge-size      announces 10^15 bytes, sends 5
  short-file     announces 6 bytes, sends 5
  close-control  closes the control connection in the middle of a transfer
  stall          sends part of the file, then nothing, keeping the connections open
  trickle        sends the file two bytes a second
  long-file      announces 5 bytes, then sends without end
  drip-reply     answers USER with a multi-line reply, a line every half second without end
  slow-pasv      takes a second over each PASV reply, and serves the file as it should
"""
import argparse
import socket
import time

from ftp_peer import LineReader, add_listener_arguments, listener_of, send, serve_one_at_a_time

PAYLOAD = b"x" * 100000


def serve(client, mode):
    send(client, "220 fault server ready")
    data_listener = None
    reader = LineReader(client)
    while True:
        line = reader.line()
        verb = line.split(" ", 1)[0].upper()
        if verb == "USER":
            if mode == "malformed":
                send(client, "hello without a reply code")
            elif mode == "endless":
                send(client, "331-this reply goes on")
                while True:
                    send(client, "331-and on")
            elif mode == "drip-reply":
                send(client, "331-this reply takes its time")
                while True:
                    time.sleep(0.5)
                    send(client, "331-and more")
            elif mode == "longline":
                send(client, "331 " + "y" * (1 << 20))
            else:
                send(client, "331 password please")
        elif verb == "PASS":
            send(client, "230 logged on")
        elif verb == "TYPE":
            send(client, "200 binary")
        elif verb == "SIZE":
            sizes = {"huge-size": "1000000000000000", "short-file": "6", "long-file": "5"}
            send(client, "213 " + sizes.get(mode, str(len(PAYLOAD))))
        elif verb == "PASV":
            if mode == "slow-pasv":
                time.sleep(1)
            data_listener = socket.socket()
            data_listener.bind(("127.0.0.1", 0))
            data_listener.listen(1)
            port = data_listener.getsockname()[1]
            host = "10,1,2,3" if mode == "pasv-elsewhere" else "127,0,0,1"
            send(client, "227 Entering Passive Mode (%s,%d,%d)" % (host, port // 256, port % 256))
        elif verb == "RETR":
            data, _ = data_listener.accept()
            send(client, "150 opening data connection")
            if mode in ("huge-size", "short-file"):
                data.sendall(b"hello")
            elif mode == "close-control":
                data.sendall(PAYLOAD[:50000])
                client.close()
                data.close()
                return
            elif mode == "trickle":
                while True:
                    data.sendall(b"xx")
                    time.sleep(1)
            elif mode == "long-file":
                while True:
                    data.sendall(PAYLOAD)
            elif mode == "stall":
                data.sendall(PAYLOAD[:1000])
                time.sleep(30)
                return
            else:
                data.sendall(PAYLOAD)
            data.close()
            send(client, "226 transfer complete")
        elif verb == "QUIT":
            send(client, "221 bye")
            return
        else:
            send(client, "502 not implemented")


def main():
    parser = argparse.ArgumentParser()
    add_listener_arguments(parser)
    parser.add_argument("--mode", required=True)
    args = parser.parse_args()

    def handle(client):
        try:
            serve(client, args.mode)
        except (EOFError, OSError):
            pass
        client.close()

    serve_one_at_a_time(listener_of(args), handle)


if __name__ == "__main__":
    main()
