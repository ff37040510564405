#!/usr/bin/python3
"""A scripted FTP proxy for the logon types no packaged proxy speaks. It serves one client on
127.0.0.1, one session after the other: the logon steps of the script must arrive exactly as written, then it logs on to the
real server and relays the control connection both ways. Data connections go straight to the
server, which lives on the same loopback address. Every line the client sends is written to the
transcript; a line that breaks the script is followed there by "UNEXPECTED: " + the line, and
ends the session.

The script is JSON, a list of steps:
  {"expect": LINE, "reply": REPLY or null}  the client's next line must be LINE; REPLY answers it
  {"connect": true}                          connect to the server and read its greeting
  {"upstream": LINE, "relay": BOOL}          send LINE to the server; with relay its reply goes
                                             to the client, else it must not be an error
"""
import argparse
import json
import socket
import threading

from ftp_peer import LineReader, add_listener_arguments, listener_of, send, serve_one_at_a_time


def pump(source, target, transcript=None, pending=b""):
    """Copies bytes until either side closes; with a transcript, logs each line sent."""
    buffer = pending
    try:
        if pending:
            target.sendall(pending)
        while True:
            chunk = source.recv(4096)
            if not chunk:
                break
            target.sendall(chunk)
            if transcript is not None:
                buffer += chunk
                while b"\n" in buffer:
                    line, buffer = buffer.split(b"\n", 1)
                    transcript(line.rstrip(b"\r").decode("latin-1"))
    except OSError:
        pass
    for sock in (source, target):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def session(client, steps, server_port, transcript):
    send(client, "220 scripted proxy ready")
    from_client = LineReader(client)
    server = None
    from_server = None
    try:
        for step in steps:
            if "expect" in step:
                line = from_client.line()
                transcript(line)
                if line != step["expect"]:
                    transcript("UNEXPECTED: " + line)
                    send(client, "530 unexpected command")
                    return
                if step.get("reply"):
                    send(client, step["reply"])
            elif "connect" in step:
                server = socket.create_connection(("127.0.0.1", server_port))
                from_server = LineReader(server)
                from_server.reply()
            else:
                send(server, step["upstream"])
                reply = from_server.reply()
                if step["relay"]:
                    send(client, reply)
                elif reply[0] in "45":
                    transcript("SERVER REFUSED: " + reply)
                    send(client, "530 server refused the logon")
                    return
        relay = threading.Thread(target=pump, args=(server, client, None, from_server.buffer))
        relay.start()
        pump(client, server, transcript, from_client.buffer)
        relay.join()
    except (EOFError, OSError):
        pass
    finally:
        client.close()
        if server:
            server.close()


def main():
    parser = argparse.ArgumentParser()
    add_listener_arguments(parser)
    parser.add_argument("--server-port", type=int, required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--transcript", required=True)
    args = parser.parse_args()
    steps = json.loads(args.script)

    log = open(args.transcript, "a", buffering=1)
    lock = threading.Lock()

    def transcript(line):
        with lock:
            log.write(line + "\n")

    serve_one_at_a_time(
        listener_of(args), lambda client: session(client, steps, args.server_port, transcript)
    )


if __name__ == "__main__":
    main()
