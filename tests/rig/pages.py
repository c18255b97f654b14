"""Pages served from 127.0.0.1, and the small documents the drivers load."""

import http.server
import random
import struct
import sys
import threading
import time
import zlib

HTML = "text/html; charset=utf-8"


class _HTTPServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # a client that drops its connection (a killed web process, say) is no fault of ours
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class Server:
    """Serves pages on 127.0.0.1, noting every request with its time.

    A page is a text (HTML), bytes (HTML), a (content type, bytes) pair, or a
    callable given the request handler that returns one of those, or None
    once it has answered by itself. headers go with every answer."""

    def __init__(self, pages, headers=()):
        self.pages = dict(pages)
        self.headers = dict(headers)
        self.requests = []  # paths, in order
        self.log = []  # (monotonic time, path)
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                with server.lock:
                    server.requests.append(self.path)
                    server.log.append((time.monotonic(), path))
                page = server.pages.get(path)
                if callable(page):
                    page = page(self)
                    if page is None:
                        # It answered by itself, maybe without a length: the
                        # connection's end is where its answer ends.
                        self.close_connection = True
                        return
                if page is None:
                    self.send_error(404)
                    return
                kind, body = page if isinstance(page, tuple) else (HTML, page)
                body = body.encode() if isinstance(body, str) else body
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                for name, value in server.headers.items():
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = _HTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def count(self, path):
        return self.requests.count(path)

    def first_request_after(self, path, t):
        with self.lock:
            return next((when for when, p in self.log if p == path and when >= t), None)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def attachment(name, body, announced=None, cut=False, slow=False, chunked=False):
    """A file the engine offers to save as `name`: its length as `announced`
    (the body's own unless told), or sent in chunks of no announced length;
    cut short by closing the connection (in chunks: within the last one), or
    sent slowly, a kilobyte every 50 ms."""
    def handler(h):
        h.send_response(200)
        h.send_header("Content-Type", "application/octet-stream")
        h.send_header("Content-Disposition", "attachment; filename=\"%s\"" % name)
        if chunked:
            h.send_header("Transfer-Encoding", "chunked")
        else:
            h.send_header("Content-Length", str(announced or len(body)))
        h.end_headers()
        try:
            step = 1000 if slow or chunked else len(body) or 1
            for i in range(0, len(body), step):
                piece = body[i:i + step]
                h.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
                h.wfile.flush()
                if slow:
                    time.sleep(0.05)
            if chunked:
                # A last chunk that says more than comes, or the end.
                h.wfile.write(b"%x\r\nxx" % 1000 if cut else b"0\r\n\r\n")
        except OSError:
            pass
        if cut:
            h.close_connection = True
    return handler


def colour_page(rgb, body=""):
    return ("<!doctype html><html><body style='margin:0;background:rgb(%d,%d,%d)'>%s</body></html>"
            % (tuple(rgb) + (body,)))


def png(width, height, rgb, grain=0, seed=0):
    """A PNG of one colour; grain > 0 adds noise of up to that many levels,
    so that the file is about the size of a photograph's rather than a few
    bytes, while its colour on the screen stays the same to the eye."""
    count = width * height
    pixels = bytearray(bytes(rgb) * count)
    if grain:
        noise = random.Random(seed).randbytes(count * 3)
        for i, c in enumerate(rgb):
            table = bytes(min(255, c + n % (grain + 1)) for n in range(256))
            pixels[i::3] = noise[i::3].translate(table)
    stride = width * 3
    raw = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
