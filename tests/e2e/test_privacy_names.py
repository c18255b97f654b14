"""Trackers named by the list and addresses typed without a scheme, on the
real engine, with host names other than 127.0.0.1's. So that no name can
reach a resolver, even by mistake, all of it runs in a network and mount
namespace of its own that no packet leaves: its /etc/hosts names every test
host (an IPv4 and an IPv6 line each), its CA bundle holds a test CA, and a
default route over a pair of virtual links whose both ends stay inside makes
the engine take the machine for online. The servers listen on 127.0.0.1 (and
::1) ports 80 and 443 inside it. Where no such namespace can be made, the
tests are skipped and say why."""

import http.server
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

INSIDE = "BONGESZO_NAMESPACE_OF_ITS_OWN"

# Each name: its IPv4 address, its IPv6 address.
NAMES = {
    "news.test": "127.0.0.1",
    "cdn.test": "127.0.0.1",
    "secure.test": "127.0.0.1",
    "plain.test": "127.0.0.1",  # a certificate for another name on 443
    "old.test": "127.0.0.2",  # nothing on 443 at all
    "intranet": "127.0.0.1",
    # Trackers of the list: "||google-analytics.com^$script,third-party,..."
    # and "||scorecardresearch.com^$third-party".
    "www.google-analytics.com": "127.0.0.1",
    "sb.scorecardresearch.com": "127.0.0.1",
}
GREEN, BLUE, RED = (0, 200, 0), (0, 0, 200), (200, 0, 0)


def namespace_command():
    """The command that runs the rest in a network and mount namespace of its
    own: as root of a user namespace where the harness is no root."""
    own = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
    return ["unshare", "--mount", "--net", "--propagation", "private"] + own + ["--"]


def cannot_make_namespace():
    """Why no namespace can be made here; None where it can."""
    if not shutil.which("unshare") or not shutil.which("ip"):
        return "unshare or ip (iproute2) is not installed"
    probe = subprocess.run(namespace_command() + ["ip", "link", "add", "bz0", "type", "veth",
                                                  "peer", "name", "bz1"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        return ("a network namespace with a virtual link cannot be made here (needs root or "
                "user namespaces): " + (probe.stderr.strip() or "unshare failed"))
    return None


class InANamespaceOfItsOwn(unittest.TestCase):
    """From outside: the tests below, run again inside their namespace."""

    @unittest.skipIf(os.environ.get(INSIDE), "inside already")
    def test_names_and_https_first_in_a_namespace_of_their_own(self):
        why = cannot_make_namespace()
        if why:
            self.skipTest(why)
        run = subprocess.run(namespace_command() + [sys.executable, "-m", "unittest", "-v",
                                                    "test_privacy_names"],
                             env=dict(os.environ, **{INSIDE: "1"}),
                             cwd=os.path.dirname(os.path.abspath(__file__)),
                             capture_output=True, text=True, timeout=500)
        sys.stderr.write(run.stdout + run.stderr)
        self.assertEqual(run.returncode, 0, "the tests inside the namespace failed")
        # Every test ran in there; only this one was skipped.
        self.assertIn("OK (skipped=1)", run.stderr)


def run(*command):
    subprocess.run(command, check=True, capture_output=True)


def set_up_namespace(folder):
    """The links, the route and the files that this namespace alone sees."""
    run("ip", "link", "set", "lo", "up")
    run("ip", "link", "add", "bz0", "type", "veth", "peer", "name", "bz1")
    run("ip", "addr", "add", "10.255.255.1/30", "dev", "bz0")
    run("ip", "link", "set", "bz0", "up")
    run("ip", "link", "set", "bz1", "up")
    run("ip", "route", "add", "default", "via", "10.255.255.2", "dev", "bz0")
    try:
        run("ip", "-6", "addr", "add", "fd00:b0::1/64", "dev", "bz0", "nodad")
        run("ip", "-6", "route", "add", "default", "via", "fd00:b0::2", "dev", "bz0")
    except subprocess.CalledProcessError:
        pass  # no IPv6 here: the IPv4 route is enough to be online
    hosts = os.path.join(folder, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n")
        for name, v4 in NAMES.items():
            f.write("%s %s\n::1 %s\n" % (v4, name, name))
    resolv = os.path.join(folder, "resolv.conf")
    open(resolv, "w").close()
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=bongeszo test CA", "-keyout", ca_key, "-out", ca],
                   check=True, capture_output=True)
    key, csr, cert = (os.path.join(folder, n) for n in ("secure.key", "secure.csr", "secure.pem"))
    subprocess.run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes",
                    "-subj", "/CN=secure.test", "-keyout", key, "-out", csr],
                   check=True, capture_output=True)
    ext = os.path.join(folder, "ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:secure.test\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key,
                    "-CAcreateserial", "-days", "1", "-extfile", ext, "-out", cert],
                   check=True, capture_output=True)
    bundle = os.path.join(folder, "ca-certificates.crt")
    system = "/etc/ssl/certs/ca-certificates.crt"
    with open(bundle, "w") as out:
        if os.path.exists(system):
            with open(system) as f:
                out.write(f.read())
        with open(ca) as f:
            out.write(f.read())
    for stand_in, path in [(hosts, "/etc/hosts"), (resolv, "/etc/resolv.conf"),
                           (bundle, system)]:
        if os.path.exists(path):
            run("mount", "--bind", stand_in, path)
    # The X servers' sockets of this namespace alone. Its network is its own,
    # so an X server here finds every display number free of the sockets that
    # live in the network (the lock files alone say which are taken), and
    # would unlink the file socket of another suite's server while it tries
    # one: the pages' sandboxed processes there, which reach X only through
    # that file, could then no longer open their display.
    os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
    run("mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp/.X11-unix")
    for name in os.listdir(folder):
        os.chmod(os.path.join(folder, name), 0o644)
    os.chmod(folder, 0o755)
    return cert, key


class Recorder:
    def __init__(self):
        self.seen = []  # (scheme, host, path)
        self.lock = threading.Lock()

    def hosts(self, scheme=None):
        with self.lock:
            return [h for s, h, _ in self.seen if scheme in (None, s)]


def colour(rgb, body=""):
    return ("<!doctype html><html><body style='margin:0;background:rgb(%d,%d,%d)'>%s</body>"
            "</html>" % (tuple(rgb) + (body,)))


PAGES = {
    ("news.test", "/"): colour(GREEN, "<script src='http://www.google-analytics.com/analytics.js'>"
                                      "</script><img src='http://sb.scorecardresearch.com/p?c1=2'>"
                                      "<img src='http://cdn.test/logo.gif'>"),
    ("secure.test", "/"): colour(BLUE),
    ("plain.test", "/x"): colour(RED),
    ("old.test", "/"): colour(RED),
    ("intranet", "/"): colour(BLUE),
    ("secure.test", "/plain"): colour(GREEN),
}


def servers(record, cert, key):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            host = (self.headers.get("Host") or "").split(":")[0]
            scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
            with record.lock:
                record.seen.append((scheme, host, self.path))
            body = PAGES.get((host, self.path), "")
            if not body and self.path.endswith(".gif"):
                body = "GIF89a"
            data = body.encode()
            self.send_response(200 if data else 404)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    class V6(http.server.ThreadingHTTPServer):
        address_family = socket.AF_INET6
        daemon_threads = True

    class V4(http.server.ThreadingHTTPServer):
        daemon_threads = True

    made = []
    for cls, address in [(V4, "127.0.0.1"), (V4, "127.0.0.2"), (V6, "::1")]:
        try:
            made.append(cls((address, 80), Handler))
        except OSError:
            if cls is V4:
                raise
    secure = V4(("127.0.0.1", 443), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    made.append(secure)
    for server in made:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    return made


@unittest.skipUnless(os.environ.get(INSIDE), "not inside a namespace of its own")
class Names(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import accessible
        from harness import Browser, Display

        cls.accessible = accessible
        cls.folder = tempfile.mkdtemp(prefix="bongeszo-names-")
        cert, key = set_up_namespace(cls.folder)
        cls.record = Recorder()
        cls.servers = servers(cls.record, cert, key)
        cls.display = Display()
        # Root of a user namespace is the harness's own user outside: the
        # program keeps it, since no other user exists in there.
        with open("/proc/self/uid_map") as f:
            in_user_namespace = f.read().split()[:3] != ["0", "0", "4294967295"]
        cls.browser = Browser(cls.display, as_root=in_user_namespace)
        cls.browser.wait_window()

    @classmethod
    def tearDownClass(cls):
        cls.browser.cleanup()
        cls.display.close()
        for server in cls.servers:
            server.shutdown()
            server.server_close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def label_with(self, text, timeout=15):
        from harness import wait_until

        # An address in the line is set apart from the words around it.
        found = wait_until(lambda: [l.replace("\u2068", "").replace("\u2069", "")
                                    for l in self.accessible.shown_labels(self.browser)
                                    if text in l], timeout, step=0.2)
        return found[0] if found else None

    def test_1_trackers_of_the_list_are_never_asked(self):
        from harness import wait_until

        b = self.browser
        b.type_address("http://news.test/")
        self.assertTrue(b.wait_colour(GREEN, 20), b.output())
        self.assertTrue(wait_until(lambda: "cdn.test" in self.record.hosts(), 10),
                        self.record.seen)
        self.assertEqual(self.label_with("blocked"),
                         "2 requests to trackers were blocked (Ctrl+Shift+B lets them through "
                         "on this site)")
        time.sleep(0.5)
        self.assertNotIn("www.google-analytics.com", self.record.hosts())
        self.assertNotIn("sb.scorecardresearch.com", self.record.hosts())

    def test_2_a_name_typed_without_a_scheme_goes_over_https(self):
        b = self.browser
        b.type_address("secure.test")
        self.assertTrue(b.wait_colour(BLUE, 20), b.output())
        self.assertEqual(self.label_with("secure.test"),
                         "https://secure.test/ \u2014 verified connection")
        self.assertNotIn(("http", "secure.test", "/"), self.record.seen)

    def test_3_where_https_fails_one_button_loads_it_over_http(self):
        from harness import PANE, wait_until

        b = self.browser
        for typed, http in [("plain.test/x", "http://plain.test/x"), ("old.test", "http://old.test/")]:
            with self.subTest(typed=typed):
                b.type_address(typed)
                # The pane's own page, and nothing over http until the person asks.
                text = wait_until(lambda: (lambda t: t if "no secure connection" in t else None)(
                    self.page_text()), 20)
                self.assertTrue(text, self.page_text())
                self.assertIn("Load over http (not secure)", text)
                self.assertNotIn(("http", http.split("/")[2], "/" + http.split("/", 3)[3]),
                                 self.record.seen)
                b.click(PANE)
                b.display.xdotool("key", "Tab", "Return")
                self.assertTrue(b.wait_colour(RED, 20), self.page_text())
                self.assertEqual(self.label_with(http), http + " \u2014 not secure")

    def test_4_typed_with_http_or_a_single_label_it_goes_as_typed(self):
        from harness import wait_until

        b = self.browser
        b.type_address("http://secure.test/plain")
        self.assertTrue(b.wait_colour(GREEN, 20))
        self.assertIn(("http", "secure.test", "/plain"), self.record.seen)
        b.type_address("intranet")
        self.assertTrue(b.wait_colour(BLUE, 20))
        self.assertTrue(wait_until(lambda: ("http", "intranet", "/") in self.record.seen, 5))
        self.assertNotIn("intranet", self.record.hosts("https"))

    def page_text(self):
        from harness import PANE

        b = self.browser
        b.click(PANE)
        b.display.xdotool("key", "ctrl+a", "ctrl+c")
        time.sleep(0.2)
        return " ".join(b.display.run("xclip", "-o", "-selection", "clipboard").split())


if __name__ == "__main__":
    unittest.main()
