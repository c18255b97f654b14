"""Broken addresses, failing servers and dying pages: the window goes on, the
next address loads, and nothing is kept."""

import base64
import os
import signal
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

from harness import Session, Display, Server, colour_page, wait_until

GREEN, BLUE, RED = (0, 200, 0), (0, 0, 200), (200, 0, 0)


def hang(handler):
    """Accepts the request and never answers."""
    time.sleep(120)


def login(handler):
    """Asks for a login; the right one gets the page."""
    if handler.headers.get("Authorization") == "Basic " + base64.b64encode(b"me:secret").decode():
        return colour_page(GREEN)
    handler.send_response(401)
    handler.send_header("WWW-Authenticate", 'Basic realm="test"')
    handler.send_header("Content-Length", "0")
    handler.end_headers()
    return None


def setUpModule():
    global display, server
    display = Session.display = Display()
    server = Server({
        "/green": colour_page(GREEN),
        "/blue": colour_page(BLUE),
        "/hang": hang,
        "/login": login,
        # Yields once so that the page paints, then never again.
        "/spin": colour_page(RED, "<script>setTimeout(function(){for(;;){}},300)</script>"),
    })


def tearDownModule():
    server.close()
    display.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Faults(Session):
    def assert_still_works(self):
        b = self.browser
        self.assertTrue(b.alive(), b.output())
        b.type_address(server.url("/green"))
        self.assertTrue(b.wait_colour(GREEN), "the next address did not load")

    def test_hostile_addresses(self):
        b = self.browser
        base = "http://127.0.0.1:%d" % server.port
        # What each gives: one error box, or the engine's error page in the pane,
        # or the page itself.
        cases = [
            ("http://", "box"), ("https:///", "box"), ("http://:80/", "box"),
            ("http://[::1", "box"), ("http://[zz::1]/", "box"),
            ("http://999.999.999.999/", "page"), ("http://127.0.0.1:99999/", "box"),
            ("foo:bar", "page"), ("javascript:document.body.style.background='red'", "box"),
            ("data:text/html,<body style='background:rgb(0,200,0)'>", GREEN),
            (base + "/%00%zz%", "page"), ("http://127.0.0.1/\x7f", "page"),
            ("http://" + "a" * 300 + ".test/", "box"),
            (base + "/" + "x" * 30000, "page"),
            # Full-width digits: a non-ASCII host that the engine maps to 127.0.0.1.
            ("http://\uff11\uff12\uff17.\uff10.\uff10.\uff11:%d/green" % server.port, GREEN),
            ("http://127.0.0.1:%d/" % free_port(), "page"),
            ("/nonexistent/page.html", "page"),
        ]
        for address, expected in cases:
            with self.subTest(address=address[:60]):
                b.type_address(server.url("/blue"))
                self.assertTrue(b.wait_colour(BLUE))
                if len(address) > 100 or not address.isascii() or not address.isprintable():
                    b.paste_address(address)
                else:
                    b.type_address(address)
                if expected == "box":
                    self.assertEqual(b.answer_boxes(), 1)
                elif expected == "page":
                    self.assertTrue(wait_until(lambda: b.pane_colour() not in (BLUE, GREEN, RED), 10))
                    self.assertEqual(b.error_boxes(), [])
                else:
                    self.assertTrue(b.wait_colour(expected))
                self.assertTrue(b.alive(), b.output())
        self.assert_still_works()

    def test_web_process_killed_or_crashed(self):
        b = self.browser
        # Killed from outside, and crashed (an abort, as a failed assertion in the engine does).
        for sig in (signal.SIGKILL, signal.SIGABRT):
            with self.subTest(signal=sig.name):
                b.type_address(server.url("/blue"))
                self.assertTrue(b.wait_colour(BLUE))
                before = server.count("/blue")
                for pid in b.pids("WebKitWebProces"):
                    os.kill(pid, sig)
                # The component's own page says that the page stopped.
                self.assertTrue(wait_until(lambda: b.pane_colour() == (255, 255, 255), 10))
                self.assertTrue(b.alive())
                b.press("Frissítés")
                self.assertTrue(b.wait_colour(BLUE))
                self.assertEqual(server.count("/blue"), before + 1)
        self.assert_still_works()

    def test_a_page_that_never_yields(self):
        b = self.browser
        for escape in ("same site", "Vissza"):
            with self.subTest(escape=escape):
                b.type_address(server.url("/green"))
                self.assertTrue(b.wait_colour(GREEN))
                b.type_address(server.url("/spin"))
                self.assertTrue(b.wait_colour(RED))
                time.sleep(1)
                # The window itself stays responsive.
                b.type_address("still typing", enter=False)
                self.assertEqual(b.address_box(), "still typing")
                if escape == "Vissza":
                    b.press("Vissza")
                    self.assertTrue(b.wait_colour(GREEN, 10))
                else:
                    b.type_address(server.url("/blue"))
                    self.assertTrue(b.wait_colour(BLUE, 10))

    def test_a_server_that_never_answers(self):
        b = self.browser
        b.type_address(server.url("/hang"))
        time.sleep(1)
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE, 5))

    def test_held_enter_and_many_navigations(self):
        b = self.browser
        b.type_address(server.url("/blue"), enter=False)
        display.xdotool("key", "--delay", "2", "--repeat", "300", "Return")
        self.assertTrue(b.wait_colour(BLUE))
        for i in range(100):
            display.xdotool("key", "ctrl+a", "BackSpace", "type", "--delay", "0",
                            server.url("/green" if i % 2 else "/blue"))
            display.xdotool("key", "Return")
        self.assertTrue(b.alive(), b.output())
        self.assertTrue(b.wait_colour(GREEN))

    def test_self_signed_certificate(self):
        b = self.browser
        with tempfile.TemporaryDirectory() as folder:
            cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", key, "-out", cert], check=True, capture_output=True)
            tls = Server({"/red": colour_page(RED)})
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            tls.httpd.socket = context.wrap_socket(tls.httpd.socket, server_side=True)
            try:
                b.type_address("https://127.0.0.1:%d/red" % tls.port)
                # The engine's certificate error page, never the page's content.
                self.assertTrue(wait_until(lambda: b.pane_colour() not in (GREEN, BLUE), 10))
                time.sleep(2)
                self.assertNotEqual(b.pane_colour(), RED)
                self.assertEqual(tls.requests, [])
            finally:
                tls.close()
        self.assert_still_works()

    def test_web_content_runs_in_a_sandbox(self):
        b = self.browser
        b.type_address(server.url("/green"))
        self.assertTrue(b.wait_colour(GREEN))
        program = b.pids("bongeszo")[0]
        web = b.pids("WebKitWebProces")
        self.assertTrue(web)
        # As root the sandbox needs no user namespace of its own; mount and pid it always has.
        for kind in ("mnt", "pid"):
            with self.subTest(namespace=kind):
                own = os.readlink("/proc/%d/ns/%s" % (program, kind))
                for pid in web:
                    self.assertNotEqual(os.readlink("/proc/%d/ns/%s" % (pid, kind)), own)

    def test_a_login_in_the_address_is_sent_only_when_confirmed(self):
        b = self.browser
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))
        address = "http://me:secret@127.0.0.1:%d/login" % server.port
        before = len(server.requests)
        # Declined (Enter: the safe answer is the default): nothing is sent, no error.
        b.type_address(address)
        question = wait_until(b.error_boxes, 10)
        self.assertTrue(question, "no question before sending a login")
        display.xdotool("windowactivate", "--sync", question[0], "key", "Return")
        self.assertTrue(wait_until(lambda: not b.error_boxes(), 5))
        time.sleep(1)
        self.assertEqual(server.requests[before:], [])
        self.assertEqual(b.pane_colour(), BLUE)
        # Confirmed: the page gets the login as typed.
        b.type_address(address)
        question = wait_until(b.error_boxes, 10)
        display.xdotool("windowactivate", "--sync", question[0], "key", "alt+l")
        self.assertTrue(b.wait_colour(GREEN))
        self.assertIn("/login", server.requests[before:])

    def test_z_nothing_is_kept(self):
        b = self.browser
        self.assertEqual(b.close_window(), 0, b.output())
        self.assertEqual(b.kept_files(), [])


if __name__ == "__main__":
    unittest.main()
