"""What the scripted FTP peers share: reading and sending CR LF lines, and a listener on 127.0.0.1
that serves one client after the other."""
import socket


class LineReader:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def line(self):
        """The next line without its line break; EOFError once the peer has closed."""
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.rstrip(b"\r").decode("latin-1")

    def reply(self):
        """A whole FTP reply, multi-line ones included."""
        first = self.line()
        lines = [first]
        if len(first) > 3 and first[3] == "-":
            while not lines[-1].startswith(first[:3] + " "):
                lines.append(self.line())
        return "\r\n".join(lines)


def send(sock, text):
    sock.sendall((text + "\r\n").encode("latin-1"))


def add_listener_arguments(parser):
    """--listen-fd, a listening socket the test hands over, or --port to bind (benchmarks)."""
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--listen-fd", type=int)
    group.add_argument("--port", type=int)


def listener_of(args):
    """The socket the peer serves on, as its arguments say."""
    if args.listen_fd is not None:
        return socket.socket(fileno=args.listen_fd)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    return listener


def serve_one_at_a_time(listener, handle):
    """Hands each client of the listening socket to handle, one after the other, for ever."""
    while True:
        client, _ = listener.accept()
        handle(client)
