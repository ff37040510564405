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


def serve_one_at_a_time(port, handle):
    """Hands each client of 127.0.0.1:port to handle, one after the other, for ever."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    while True:
        client, _ = listener.accept()
        handle(client)
