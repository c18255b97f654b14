"""What the program sends and to whom, on the real engine, against servers on
127.0.0.1 and localhost alone: tracker rules block requests before they are
sent and the status line counts them; Ctrl+Shift+B lets a site's trackers
through until the window closes; third-party cookies are refused; a page on
another site gets only the origin as Referer; pages get the privacy signal and
no WebRTC; and a whole session connects to nothing but the test's servers."""

import os
import re
import shutil
import tempfile
import threading
import time
import unittest

import accessible
from harness import PANE, Browser, Display, Server, Session, wait_until

# Paths that the tracker list blocks wherever they are (EasyPrivacy's
# "/__utm.gif" and "/acctag.js"), beside ones it lets through.
PAGE = """<!doctype html><html><body style='margin:0;background:rgb(0,200,0)'>
<img src='/__utm.gif?visit=1'><script src='/acctag.js'></script><img src='/logo.gif'>
<script>
new Image().src = '/signal?gpc=' + navigator.globalPrivacyControl +
                  '&rtc=' + (typeof RTCPeerConnection);
</script></body></html>"""


class Recorder:
    """Notes the headers of each request by path."""

    def __init__(self):
        self.seen = []
        self.lock = threading.Lock()

    def page(self, body, kind="text/html; charset=utf-8", headers=()):
        def answer(handler):
            with self.lock:
                self.seen.append((handler.path, dict(handler.headers.items())))
            data = body.encode() if isinstance(body, str) else body
            handler.send_response(200)
            handler.send_header("Content-Type", kind)
            handler.send_header("Content-Length", str(len(data)))
            for name, value in headers:
                handler.send_header(name, value)
            handler.end_headers()
            handler.wfile.write(data)
            return None
        return answer

    def requests(self, prefix):
        with self.lock:
            return [(path, headers) for path, headers in self.seen if path.startswith(prefix)]


GIF = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00" \
      b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"


def setUpModule():
    global display, site, other, record
    display = Session.display = Display()
    record = Recorder()
    site = Server({})
    other = Server({})
    for path in ["/__utm.gif", "/logo.gif", "/signal", "/cookie-check", "/plain.gif"]:
        site.pages[path] = record.page(GIF, "image/gif")
    site.pages["/acctag.js"] = record.page("document.title = 'tracked'", "text/javascript")
    site.pages["/page"] = record.page(PAGE)
    site.pages["/other"] = record.page(PAGE.replace("rgb(0,200,0)", "rgb(0,0,200)"))
    # A page of 127.0.0.1 with something of localhost's, another site.
    site.pages["/mixed"] = lambda h: record.page(
        "<body style='background:rgb(0,0,200)'><img src='http://localhost:%d/set-cookie.gif'>"
        "<img src='/plain.gif'></body>" % other.port)(h)
    site.pages["/mixed-again"] = lambda h: record.page(
        "<body style='background:rgb(0,200,0)'><img src='http://localhost:%d/cookie-check.gif'>"
        "</body>" % other.port)(h)
    other.pages["/set-cookie.gif"] = record.page(GIF, "image/gif",
                                                 [("Set-Cookie", "seen=1; Path=/")])
    other.pages["/cookie-check.gif"] = record.page(GIF, "image/gif")
    other.pages["/first"] = record.page("<body style='background:rgb(200,0,0)'>first</body>",
                                        headers=[("Set-Cookie", "first=1; Path=/")])


def tearDownModule():
    site.close()
    other.close()
    display.close()


def labels(browser):
    return accessible.shown_labels(browser)


def label_with(browser, text, timeout=10):
    found = wait_until(lambda: [l for l in labels(browser) if text in l], timeout, step=0.2)
    return found[0] if found else None


class Trackers(Session):
    def test_1_tracker_requests_are_blocked_and_counted_once(self):
        b = self.browser
        b.type_address(site.url("/page"))
        self.assertTrue(b.wait_colour((0, 200, 0)))
        self.assertTrue(wait_until(lambda: record.requests("/signal"), 10))
        line = label_with(b, "blocked")
        self.assertEqual(line, "2 requests to trackers were blocked (Ctrl+Shift+B lets them "
                               "through on this site)", labels(b))
        self.assertEqual(record.requests("/__utm.gif"), [])
        self.assertEqual(record.requests("/acctag.js"), [])
        self.assertEqual(len(record.requests("/logo.gif")), 1)
        # Once a page: the line goes and does not come back for the same page.
        self.assertTrue(wait_until(lambda: not label_with(b, "blocked", 0), 10), labels(b))
        time.sleep(1)
        self.assertFalse(label_with(b, "blocked", 0))

    def test_2_pages_get_the_privacy_signal_and_no_webrtc(self):
        (path, headers), = record.requests("/signal")[-1:]
        self.assertIn("gpc=true", path)
        self.assertIn("rtc=undefined", path)
        for path, headers in record.requests("/page") + record.requests("/logo.gif"):
            self.assertEqual(headers.get("Sec-GPC"), "1", path)

    def test_3_ctrl_shift_b_lets_the_site_through_until_the_window_closes(self):
        b = self.browser
        b.click(PANE)
        b.display.xdotool("key", "ctrl+shift+b")
        line = label_with(b, "let through")
        self.assertEqual(line, "Trackers on 127.0.0.1 are let through until the window closes")
        self.assertTrue(wait_until(lambda: record.requests("/__utm.gif"), 10),
                        "the page was not loaded again with its trackers")
        self.assertTrue(wait_until(lambda: record.requests("/acctag.js"), 10))
        # Another page of the same site: still let through.
        b.type_address(site.url("/other"))
        self.assertTrue(b.wait_colour((0, 0, 200)))
        self.assertTrue(wait_until(lambda: len(record.requests("/__utm.gif")) == 2, 10))
        # Again: blocked again.
        b.click(PANE)
        b.display.xdotool("key", "ctrl+shift+b")
        self.assertEqual(label_with(b, "blocked again"),
                         "Trackers on 127.0.0.1 are blocked again")
        self.assertTrue(wait_until(lambda: len(record.requests("/signal")) >= 4, 10))
        time.sleep(0.5)
        self.assertEqual(len(record.requests("/__utm.gif")), 2)


class Cookies(Session):
    def test_third_party_cookies_are_refused(self):
        b = self.browser
        b.type_address(site.url("/mixed"))
        self.assertTrue(b.wait_colour((0, 0, 200)))
        self.assertTrue(wait_until(lambda: record.requests("/set-cookie.gif"), 10))
        b.type_address(site.url("/mixed-again"))
        self.assertTrue(b.wait_colour((0, 200, 0)))
        self.assertTrue(wait_until(lambda: record.requests("/cookie-check.gif"), 10))
        (_, headers), = record.requests("/cookie-check.gif")
        self.assertNotIn("Cookie", headers)
        # The same site's own cookie, as the first party, is kept.
        b.type_address("http://localhost:%d/first" % other.port)
        self.assertTrue(b.wait_colour((200, 0, 0)))
        b.type_address("http://localhost:%d/cookie-check.gif" % other.port)
        self.assertTrue(wait_until(lambda: len(record.requests("/cookie-check.gif")) == 2, 10))
        self.assertEqual(record.requests("/cookie-check.gif")[1][1].get("Cookie"), "first=1")


class Referer(Session):
    def test_another_site_gets_the_origin_alone(self):
        b = self.browser
        page = site.url("/mixed?secret=1")
        b.type_address(page)
        self.assertTrue(b.wait_colour((0, 0, 200)))
        self.assertTrue(wait_until(lambda: record.requests("/plain.gif"), 10))
        self.assertTrue(wait_until(lambda: len(record.requests("/set-cookie.gif")) >= 1, 10))
        # The same site: the whole address; another: its origin.
        self.assertEqual(record.requests("/plain.gif")[-1][1].get("Referer"), page)
        self.assertEqual(record.requests("/set-cookie.gif")[-1][1].get("Referer"),
                         site.url("/"))


CONNECT = re.compile(r"^\d+ +(\d+\.\d+) connect\(\d+, \{sa_family=(AF_\w+)(.*?)\}, \d+\)", re.M)


class Connections(unittest.TestCase):
    maxDiff = None
    """A whole session, from start to close, connects only to the test's
    servers on 127.0.0.1 and to local sockets."""

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_a_session_connects_only_where_the_person_asked(self):
        folder = tempfile.mkdtemp(prefix="bongeszo-trace-")
        os.chmod(folder, 0o777)
        trace = os.path.join(folder, "connections")
        files = Server({
            "/one": "<body style='background:rgb(0,200,0)'>one <a href='/two'>two</a></body>",
            "/two": "<body style='background:rgb(0,0,200)'>two words to find</body>",
            "/three": "<title>Three</title><body style='background:rgb(200,0,0)'>three</body>",
            "/file.bin": lambda h: record.page(b"\0" * 5000, "application/octet-stream",
                                               [("Content-Disposition",
                                                 "attachment; filename=file.bin")])(h),
        })
        b = Browser(display, cwd=folder, trace=trace)
        try:
            b.wait_window()
            time.sleep(2)  # at rest after the start: nothing goes out
            for path, colour in [("/one", (0, 200, 0)), ("/two", (0, 0, 200)),
                                 ("/three", (200, 0, 0))]:
                b.type_address(files.url(path))
                # Traced, every process runs slower.
                self.assertTrue(b.wait_colour(colour, 40), path)
            # A find in the page.
            b.click(PANE)
            b.display.xdotool("key", "ctrl+f")
            time.sleep(0.3)
            b.display.xdotool("type", "three")
            b.display.xdotool("key", "Escape")
            # A download, saved where the chooser suggests.
            b.type_address(files.url("/file.bin"))
            chooser = wait_until(lambda: display.windows("Save File"), 40)
            self.assertTrue(chooser, "no file chooser")
            display.xdotool("windowactivate", "--sync", chooser[0])
            time.sleep(0.3)
            for _ in range(2):
                display.xdotool("key", "Return")
                if wait_until(lambda: not display.windows("Save File"), 2):
                    break
            time.sleep(1)
            # Print to a file.
            printing = time.time()
            b.click(PANE)
            b.display.xdotool("key", "ctrl+p")
            dialog = wait_until(lambda: display.windows("Print"), 40)
            self.assertTrue(dialog, "no print dialog")
            printer = wait_until(lambda: [w for w in accessible.widgets(b)
                                          if w["role"] == "table cell"
                                          and w["name"] == "Print to File" and w["showing"]], 10)
            self.assertTrue(printer, "no Print to File printer")
            x, y, w, h = printer[0]["extents"]
            display.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
            time.sleep(0.3)
            display.xdotool("windowactivate", "--sync", dialog[0], "key", "alt+p")
            # A print to file goes to the home (or its Documents), named after the page.
            printed = lambda: [f for where in (b.home, folder) for _, _, names in os.walk(where)
                               for f in names if f.endswith(".pdf")]
            self.assertTrue(wait_until(printed, 40), "nothing printed: %s" % b.kept_files())
            time.sleep(2)
            self.assertEqual(b.close_window(), 0, b.output())
        finally:
            b.cleanup()
            files.close()
        with open(trace) as f:
            calls = CONNECT.findall(f.read())
        shutil.rmtree(folder, ignore_errors=True)
        self.assertTrue(calls, "no connection was traced")
        allowed = {"htons(%d)" % files.port}
        elsewhere = []
        for when, family, rest in calls:
            if family == "AF_UNIX":
                continue
            # The print dialog asks this machine's print service for its
            # printers, once the person asked to print.
            if (float(when) >= printing and ("htons(631)" in rest) and
                    ('inet_addr("127.0.0.1")' in rest or '"::1"' in rest)):
                continue
            port = re.search(r"sin6?_port=(htons\(\d+\))", rest)
            address = re.search(r'inet_addr\("([^"]+)"\)', rest)
            if (family == "AF_INET" and address and address.group(1) == "127.0.0.1"
                    and port and port.group(1) in allowed):
                continue
            # Asking the system which address it would use is no connection.
            if family == "AF_UNSPEC":
                continue
            elsewhere.append(family + rest)
        self.assertEqual(sorted(set(elsewhere)), [])


if __name__ == "__main__":
    unittest.main()
