"""The component's own pages on the real engine: every failed load says what
failed, for which address and what the person can do; certificate failures
name the host and the reason and lead nowhere. Also the pane's look: the
engine's dialogs at the toolkit's size, and the empty pane in the theme's
colour. Page text is read as a person would copy it: select all, copy."""

import copy
import os
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

from harness import Browser, Display, PANE, Server, Session, colour_page, free_port, wait_until

GREEN, BLUE = (0, 200, 0), (0, 0, 200)


def loop(handler):
    handler.send_response(302)
    handler.send_header("Location", "/loop")
    handler.send_header("Content-Length", "0")
    handler.end_headers()


CA_CONF = """[ca]
default_ca = d
[d]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = p
unique_subject = no
copy_extensions = copy
[p]
commonName = supplied
"""


def certificate(folder, name, host="127.0.0.1", start=None, end=None):
    """A self-signed certificate for a host, valid from start to end (openssl's
    YYYYMMDDHHMMSSZ), or for a day from now."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    alt = "IP:" + host if host[0].isdigit() else "DNS:" + host
    if not start:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=" + host, "-addext", "subjectAltName=" + alt,
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        return cert, key
    with open(os.path.join(folder, "ca.conf"), "w") as f:
        f.write(CA_CONF)
    open(os.path.join(folder, "index.txt"), "w").close()
    with open(os.path.join(folder, "serial"), "w") as f:
        f.write("01\n")
    csr = os.path.join(folder, name + ".csr")
    subprocess.run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + host,
                    "-addext", "subjectAltName=" + alt, "-keyout", key, "-out", csr],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "ca", "-batch", "-config", "ca.conf", "-selfsign", "-keyfile", key,
                    "-in", csr, "-startdate", start, "-enddate", end, "-out", cert],
                   check=True, capture_output=True, cwd=folder)
    return cert, key


def tls_server(cert, key):
    server = Server({"/": colour_page(GREEN)})
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.httpd.socket = context.wrap_socket(server.httpd.socket, server_side=True)
    return server


def setUpModule():
    global display, server, silent, waiting
    display = Session.display = Display()
    server = Server({
        "/blue": colour_page(BLUE),
        "/loop": loop,
        "/plain": "<!doctype html><p>no background of its own</p>",
        "/alert": "<!doctype html><body><script>alert('Hello there')</script></body>",
        "/locate": colour_page(BLUE, "<div style='height:100vh' onclick='navigator.geolocation"
                                     ".getCurrentPosition(function(){}, function(){})'></div>"),
    })
    # Accepts connections and never answers; a pane of its own waits on it
    # while the other tests run, since the wait is the component's minute.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    waiting = Browser(display)
    waiting.wait_window()
    # Apart from the other panes, so that clicks reach the one they are meant for.
    # The program places its window at the corner once shown: move it until it stays.
    for _ in range(20):
        display.xdotool("windowmove", waiting.window, "380", "440")
        if wait_until(lambda: waiting.geometry()[:2] > (300, 400), 1):
            break
    time.sleep(1)
    assert waiting.geometry()[:2] > (300, 400), waiting.geometry()
    waiting.type_address("http://127.0.0.1:%d/never" % silent.getsockname()[1])
    waiting.started = time.monotonic()


def own_window(browser):
    """Waits for a browser's window: the one that no other pane of this module has."""
    taken = [waiting.window]
    found = wait_until(lambda: [w for w in display.windows("Form1") if w not in taken], 20)
    assert found, "the window did not appear:\n" + browser.output()
    browser.window = found[0]


def tearDownModule():
    waiting.cleanup()
    silent.close()
    server.close()
    display.close()


def page_text(browser):
    """What the pane shows, copied as a person would: click, select all, copy."""
    browser.click(PANE)
    browser.display.xdotool("key", "ctrl+a", "ctrl+c")
    time.sleep(0.2)
    return " ".join(browser.display.run("xclip", "-o", "-selection", "clipboard").split())


class Pages(Session):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser(display)
        own_window(cls.browser)

    def shows(self, address, *words, timeout=10):
        b = self.browser
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))
        b.type_address(address)
        text = wait_until(lambda: (lambda t: t if all(w in t for w in words) else None)(
            page_text(b)), timeout)
        self.assertTrue(text, "%s: %r not all in %r" % (address, words, page_text(b)))
        self.assertEqual(b.error_boxes(), [])
        return text

    def test_failed_loads(self):
        refused = free_port()
        with tempfile.TemporaryDirectory() as folder:
            locked = os.path.join(folder, "locked.html")
            with open(locked, "w") as f:
                f.write(colour_page(GREEN))
            os.chmod(locked, 0)
            cases = [
                ("refused", "http://127.0.0.1:%d/" % refused,
                 ["refused", "127.0.0.1:%d" % refused, "Frissítés"]),
                # The X11 port: the engine does not connect there at all.
                ("blocked port", "http://127.0.0.1:6000/", ["blocked", "6000"]),
                ("too many redirects", server.url("/loop"),
                 ["round in circles", "127.0.0.1:%d" % server.port]),
                ("missing file", "/nonexistent/page.html", ["not found", "/nonexistent/page.html"]),
                # Write-only for everyone, root included.
                ("unreadable file", "/proc/sys/vm/drop_caches",
                 ["cannot be read", "/proc/sys/vm/drop_caches", "permission"]),
                ("unknown scheme", "foo:bar", ["cannot be opened", "foo:"]),
            ]
            if os.geteuid() != 0:
                cases.append(("file without read permission", locked,
                              ["cannot be read", "locked.html"]))
            for name, address, words in cases:
                with self.subTest(name):
                    self.shows(address, *words)

    def test_certificates_that_do_not_verify(self):
        with tempfile.TemporaryDirectory() as folder:
            cases = [
                ("self-signed", certificate(folder, "self"), "issuer is not trusted"),
                ("expired", certificate(folder, "old", start="20200101000000Z",
                                        end="20200102000000Z"), "expired"),
                ("not yet valid", certificate(folder, "new", start="20900101000000Z",
                                              end="20900102000000Z"), "not valid yet"),
                ("wrong host", certificate(folder, "other", host="other.invalid"),
                 "made for another host"),
            ]
            for name, (cert, key), reason in cases:
                with self.subTest(name):
                    tls = tls_server(cert, key)
                    try:
                        host = "127.0.0.1:%d" % tls.port
                        text = self.shows("https://%s/" % host, "not secure", host, reason)
                        # No way on to the page: it was never asked for.
                        self.assertIn("no way to go on", text)
                        self.assertEqual(tls.requests, [])
                        self.assertNotEqual(self.browser.pane_colour(), GREEN)
                    finally:
                        tls.close()

    def test_engine_dialogs_have_the_toolkits_size(self):
        b = self.browser
        b.type_address(server.url("/alert"))
        x, y, width, height = b.geometry()
        span = 200

        # Above the status line, which tells the page's address while the
        # address box has the focus.
        height -= 30

        def rows():
            data = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (
                span, height, x + (width - span) // 2, y), "-depth", "8", "gray:-"],
                env=display.env, capture_output=True).stdout
            return [data[r * span:(r + 1) * span] for r in range(len(data) // span)]

        # The dialog dims the page; its box is the light part of the pane.
        def dialog():
            shade = rows()
            light = [r for r, row in enumerate(shade) if r > 45 and row[span // 2] > 200]
            return (shade, light) if light else None

        found = wait_until(dialog, 10)
        self.assertTrue(found, "no dialog")
        shade, light = found
        bottom = light[-1]
        # The button's label: the lowest run of rows with text in them.
        text = [r for r in range(light[0], bottom + 1) if min(shade[r]) < 160]
        self.assertTrue(text, "no text in the dialog")
        label_end = label_top = text[-1]
        while label_top - 1 in text:
            label_top -= 1
        # Above it, the line that divides the button from the message.
        line = label_top
        while line > light[0] and max(shade[line]) >= 215:
            line -= 1
        button, label = bottom - line, label_end - label_top + 1
        # The strip's compact style once squashed the button to about its label's height.
        self.assertGreaterEqual(button, 2 * label, (button, label))
        display.xdotool("key", "Return")

    def test_a_denied_permission_is_told_once_a_page(self):
        b = self.browser
        status = (4, 292)  # the status line's corner, over the page's colour
        told = lambda: b.pane_colour(status) != BLUE
        for page in ("first", "again"):
            with self.subTest(page=page):
                b.type_address(server.url("/locate"))
                self.assertTrue(b.wait_colour(BLUE))
                # The line that names the page goes after a few seconds.
                self.assertTrue(wait_until(lambda: not told(), 10))
                b.click(PANE)
                self.assertTrue(wait_until(told, 5), "the denial was not told")
                self.assertTrue(wait_until(lambda: not told(), 10))
                # The same request on the same page: nothing more.
                b.click(PANE)
                time.sleep(2)
                self.assertFalse(told())

    def test_z_a_server_that_never_answers(self):
        # The engine waits without end; the component gives up after a minute.
        text = wait_until(lambda: (lambda t: t if "did not answer" in t else None)(
            page_text(waiting)), max(5, 75 - (time.monotonic() - waiting.started)), step=2)
        self.assertTrue(text, page_text(waiting))
        self.assertIn("127.0.0.1:%d" % silent.getsockname()[1], text)
        # And the pane goes on.
        waiting.type_address(server.url("/blue"))
        self.assertTrue(waiting.wait_colour(BLUE))


class DarkTheme(unittest.TestCase):
    def test_the_empty_pane_follows_the_theme_and_pages_keep_their_own(self):
        dark = copy.copy(display)
        dark.env = dict(display.env, GTK_THEME="Adwaita:dark")
        b = Browser(dark)
        self.addCleanup(b.cleanup)
        own_window(b)
        time.sleep(1)
        empty = b.pane_colour()
        self.assertLess(sum(empty), 3 * 80, empty)
        # A page without a background of its own gets the engine's white.
        b.type_address(server.url("/plain"))
        self.assertTrue(b.wait_colour((255, 255, 255)), b.pane_colour())


if __name__ == "__main__":
    unittest.main()
