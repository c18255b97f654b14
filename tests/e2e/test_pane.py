"""The pane as a person uses it on the real engine: its keys and mouse buttons,
the find bar, zoom, printing, the progress line and the status line."""

import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import accessible
from harness import Browser, Display, PANE, Server, Session, colour_page, free_port, wait_until
from rig.layout import PANE_RECT

GREEN, BLUE, RED, WHITE = (0, 200, 0), (0, 0, 200), (200, 0, 0), (255, 255, 255)
PANE_TOP = PANE_RECT.y  # the pane's first row, in the window's client area
PROGRESS = (300, PANE_TOP + 1)  # on the progress line
WORDS = "apple banana Apple cherry APPLE date apple elder apple"  # five apples, any case

# Keys the page hears: b and g paint it, Escape paints it red.
LISTENING = ("<script>onkeydown = function (e) { var c = {b: 'rgb(0,0,200)', g: 'rgb(0,200,0)',"
             " Escape: 'rgb(200,0,0)'}[e.key]; if (c) document.body.style.background = c; };"
             "</script>")


def slow_page(seconds, aborted=None):
    """A green page that keeps arriving for `seconds`; notes it when the engine leaves."""

    def page(handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html; charset=utf-8")
        handler.end_headers()
        try:
            handler.wfile.write(b"<body style='margin:0;background:rgb(0,200,0)'>")
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                handler.wfile.write(b"<!--" + b" " * 1024 + b"-->")
                handler.wfile.flush()
                time.sleep(0.1)
        except OSError:
            if aborted is not None:
                aborted.set()
        return None

    return page


def redirect(to):
    def page(handler):
        handler.send_response(302)
        handler.send_header("Location", to)
        handler.send_header("Content-Length", "0")
        handler.end_headers()
        return None

    return page


heard = []  # the headers of each request for /reload


def reload_page(handler):
    heard.append({k.lower(): v for k, v in handler.headers.items()})
    # The page takes every key for itself; the pane's keys still work.
    return colour_page(BLUE, "<script>addEventListener('keydown', function (e) {"
                             " e.preventDefault(); e.stopPropagation(); }, true);</script>")


def setUpModule():
    global display, server
    display = Session.display = Display()
    server = Server({
        "/green": colour_page(GREEN),
        "/blue": colour_page(BLUE),
        "/keys": colour_page(GREEN, LISTENING),
        "/reload": reload_page,
        "/slow": slow_page(3),
        "/words": "<body style='margin:8px;background:#fff;font:16px sans-serif'><p>%s</p>%s"
                  "</body>" % (WORDS, LISTENING),
        "/box": "<body style='margin:0;background:#fff'>"
                "<div style='width:100px;height:60px;background:rgb(200,0,0)'></div></body>",
        "/to-blue": redirect("/blue"),
    })


def tearDownModule():
    server.close()
    display.close()


def row(browser, y, x=0, width=PANE_RECT.width):
    """One row of the window's client area, as RGB triples."""
    sx, sy = browser.at((x, y))
    data = subprocess.run(["import", "-window", "root", "-crop", "%dx1+%d+%d" % (width, sx, sy),
                           "-depth", "8", "rgb:-"], env=browser.display.env,
                          capture_output=True).stdout
    return [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]


def area(browser, box):
    """The pixels of a part of the screen: x, y, width, height in screen coordinates."""
    x, y, w, h = box
    data = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                           "-depth", "8", "rgb:-"], env=browser.display.env,
                          capture_output=True).stdout
    return [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]


def progress_shown(browser):
    """The progress line is drawn: the theme's accent, blue, over the page."""
    r, g, b = browser.pane_colour(PROGRESS)
    return b > 150 and r < 150 and b > g


def labels(browser):
    return accessible.shown_labels(browser)


def label_with(browser, text, timeout=10):
    """Waits for a label on the pane holding `text`; returns its whole text."""
    found = wait_until(lambda: [l for l in labels(browser) if text in l], timeout, step=0.2)
    return found[0] if found else None


def widget(browser, role, name):
    found = [w for w in accessible.widgets(browser)
             if w["role"] == role and w["name"] == name and w["showing"]]
    return found[0] if found else None


def end(browser):
    """Ends the program, and waits for its window to go: the next class looks
    for its own window by the same caption."""
    browser.cleanup()
    wait_until(lambda: browser.window not in display.windows("Form1", visible=False), 10)


class PaneSession(Session):
    @classmethod
    def tearDownClass(cls):
        end(cls.browser)


class Keys(PaneSession):
    def test_1_back_and_forward_keys_and_mouse_buttons(self):
        b = self.browser
        b.type_address(server.url("/green"))
        self.assertTrue(b.wait_colour(GREEN))
        b.click(PANE)
        # Nothing behind: nothing happens, and no box says so.
        for press in (["key", "alt+Left"], ["click", "8"]):
            b.display.xdotool(*press)
            self.assertTrue(b.no_box_appears(0.5), press)
            self.assertEqual(b.pane_colour(), GREEN, press)

        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))
        b.click(PANE)
        cases = [
            (["key", "alt+Left"], GREEN),
            (["key", "alt+Right"], BLUE),
            (["click", "8"], GREEN),  # the mouse's back button
            (["click", "9"], BLUE),  # and its forward button
            (["key", "alt+Right"], BLUE),  # nothing ahead
            (["click", "9"], BLUE),
        ]
        for press, colour in cases:
            with self.subTest(press=press):
                b.display.xdotool(*press)
                self.assertTrue(b.wait_colour(colour))
                self.assertTrue(b.no_box_appears(0.3))
        self.assertEqual(b.address_box(), server.url("/blue"))

    def test_2_reload_keys_whatever_the_page_does_with_keys(self):
        b = self.browser
        b.type_address(server.url("/reload"))
        self.assertTrue(wait_until(lambda: heard))
        self.assertTrue(b.wait_colour(BLUE))
        b.click(PANE)
        # Key -> from the network, past the cache (the request says no-cache).
        cases = [("F5", False), ("ctrl+r", False), ("shift+F5", True), ("ctrl+shift+r", True),
                 ("ctrl+F5", True)]
        for key, from_network in cases:
            with self.subTest(key=key):
                before = len(heard)
                b.display.xdotool("key", key)
                self.assertTrue(wait_until(lambda: len(heard) == before + 1, 10),
                                "the server did not see the page again")
                request = heard[-1]
                bypass = "no-cache" in request.get("cache-control", "") + request.get("pragma", "")
                self.assertEqual(bypass, from_network, request)
                self.assertTrue(b.wait_colour(BLUE))
        self.assertTrue(b.no_box_appears(0.3))

    def test_3_escape_belongs_to_the_page_unless_a_load_can_be_stopped(self):
        b = self.browser
        b.type_address(server.url("/keys"))
        self.assertTrue(b.wait_colour(GREEN))
        b.click(PANE)
        b.display.xdotool("key", "Escape")  # nothing to stop: the page hears it
        self.assertTrue(b.wait_colour(RED))

        aborted = threading.Event()
        server.pages["/forever"] = slow_page(120, aborted)
        b.type_address(server.url("/forever"))
        self.assertTrue(wait_until(lambda: progress_shown(b), 10), "no progress line")
        b.click(PANE)
        b.display.xdotool("key", "Escape")
        self.assertTrue(aborted.wait(10), "the load went on")
        self.assertTrue(wait_until(lambda: not progress_shown(b), 5), "the progress line stayed")
        self.assertTrue(b.no_box_appears(0.3))


class Find(PaneSession):
    def open_find(self):
        b = self.browser
        b.display.xdotool("key", "ctrl+f")
        entry = wait_until(lambda: widget(b, "text", "Find in page"), 5)
        self.assertTrue(entry, "no find bar")
        return entry

    def type_find(self, text):
        self.browser.display.xdotool("type", "--delay", "20", text)

    def red_in(self, box):
        return sum(1 for r, g, b in area(self.browser, box) if r > 150 and g < 90 and b < 90)

    def yellow_on_page(self):
        pixels = area(self.browser, (*self.browser.at((0, PANE_TOP + 40)), PANE_RECT.width, 60))
        return sum(1 for r, g, b in pixels if r > 200 and g > 200 and b < 100)

    def test_1_matches_steps_and_wrapping(self):
        b = self.browser
        b.type_address(server.url("/words"))
        self.assertTrue(b.wait_colour(WHITE))
        b.click(PANE)
        self.open_find()
        self.type_find("apple")
        self.assertTrue(label_with(b, "1 of 5"), labels(b))
        self.assertGreater(self.yellow_on_page(), 0, "the matches are not highlighted")
        steps = [
            ("Return", "2 of 5"), ("shift+Return", "1 of 5"),
            ("shift+Return", "5 of 5"),  # wraps back to the last
            ("Return", "1 of 5"),  # and on to the first
            ("F3", "2 of 5"), ("shift+F3", "1 of 5"),
            ("ctrl+g", "2 of 5"), ("ctrl+shift+g", "1 of 5"),
        ]
        for key, shown in steps:
            with self.subTest(key=key):
                b.display.xdotool("key", key)
                self.assertTrue(label_with(b, shown, 5), labels(b))

        # With the page focused, F3 still steps through the same search.
        b.click(PANE)
        b.display.xdotool("key", "F3")
        self.assertTrue(label_with(b, "2 of 5", 5), labels(b))

    def test_2_nothing_found_is_said_in_the_error_style(self):
        b = self.browser
        entry = self.open_find()  # the bar still holds "apple": its text is selected
        box = entry["extents"]
        self.assertEqual(self.red_in(box), 0)
        self.type_find("kiwi")
        self.assertTrue(label_with(b, "No matches", 5), labels(b))
        self.assertGreater(self.red_in(box), 20, "the entry is not in the error style")
        self.assertEqual(self.yellow_on_page(), 0)
        b.display.xdotool("key", "ctrl+a", "BackSpace")
        self.assertTrue(wait_until(lambda: self.red_in(box) == 0, 5))

    def test_3_escape_and_the_close_button_give_the_page_back(self):
        b = self.browser
        # What closes the bar -> what the page hears next.
        for close, key, colour in [("Escape", "b", BLUE), ("button", "g", GREEN),
                                   ("Escape from the page", "b", BLUE)]:
            with self.subTest(close=close):
                self.open_find()
                self.type_find("apple")
                self.assertTrue(label_with(b, "of 5", 5))
                if close == "Escape":
                    b.display.xdotool("key", "Escape")
                elif close == "button":
                    button = widget(b, "push button", "Close")
                    x, y, w, h = button["extents"]
                    b.display.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
                else:
                    b.click(PANE)
                    b.display.xdotool("key", "Escape")
                self.assertTrue(wait_until(lambda: not widget(b, "text", "Find in page"), 5))
                # The page has the rows the bar took, and no highlight is left.
                self.assertTrue(wait_until(
                    lambda: b.pane_colour((300, PANE_TOP + 2)) == b.pane_colour(), 5))
                self.assertEqual(self.yellow_on_page(), 0)
                # A slow machine can take the first key while the view is
                # still being given the focus: a person presses it again.
                for _ in range(3):
                    b.display.xdotool("key", key)
                    if b.wait_colour(colour, 5):
                        break
                self.assertEqual(b.pane_colour(), colour, "the page did not get the focus back")


class Zoom(PaneSession):
    def red_width(self):
        return sum(1 for r, g, b in row(self.browser, PANE_TOP + 10) if r > 150 and g < 90)

    def wait_width(self, width):
        return wait_until(lambda: abs(self.red_width() - width) <= 1, 5)

    def test_1_steps_keys_and_wheel(self):
        b = self.browser
        b.type_address(server.url("/box"))
        self.assertTrue(wait_until(lambda: self.red_width() == 100))
        b.click((400, 200))
        wheel_up = ["keydown", "ctrl", "click", "4", "keyup", "ctrl"]
        wheel_down = ["keydown", "ctrl", "click", "5", "keyup", "ctrl"]
        cases = [
            (["key", "ctrl+plus"], 110), (["key", "ctrl+equal"], 120),
            (["key", "ctrl+KP_Add"], 133), (["key", "ctrl+minus"], 120),
            (["key", "ctrl+KP_Subtract"], 110), (["key", "ctrl+0"], 100),
            (wheel_up, 110), (wheel_down, 100), (wheel_down, 90),
            (["key", "ctrl+0"] + ["key", "ctrl+plus"] * 6, 200),
            (["key", "ctrl+plus"] * 6, 300),  # the top, and no further
            (["key", "ctrl+0"] + ["key", "ctrl+minus"] * 7, 30),  # the bottom, and no further
        ]
        for press, percent in cases:
            with self.subTest(press=press, percent=percent):
                b.display.xdotool(*press)
                self.assertTrue(self.wait_width(percent), self.red_width())
                self.assertTrue(label_with(b, "Zoom %d %%" % percent, 5), labels(b))
        # The level shows briefly.
        self.assertTrue(wait_until(lambda: not [l for l in labels(b) if "Zoom" in l], 5))

    def test_2_the_level_stays_with_the_pane(self):
        b = self.browser
        b.click((400, 200))
        b.display.xdotool("key", "ctrl+0", "key", "ctrl+plus", "key", "ctrl+plus")
        self.assertTrue(self.wait_width(120))
        b.type_address(server.url("/box?again"))
        self.assertTrue(wait_until(lambda: server.count("/box?again") == 1))
        time.sleep(0.5)
        self.assertTrue(self.wait_width(120))
        b.press("Frissítés")
        self.assertTrue(wait_until(lambda: server.count("/box?again") == 2))
        time.sleep(0.5)
        self.assertTrue(self.wait_width(120))


class Lines(PaneSession):
    def test_1_progress_line_while_a_page_loads_and_not_after(self):
        b = self.browser
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))
        # Where the load goes -> it ends, and the line goes with it.
        for path in ("/slow", "refused"):
            with self.subTest(path=path):
                address = (server.url(path) if path.startswith("/")
                           else "http://127.0.0.1:%d/" % free_port())
                b.type_address(address)
                if path == "/slow":
                    self.assertTrue(wait_until(lambda: progress_shown(b), 5), "no progress line")
                    self.assertTrue(wait_until(lambda: progress_shown(b), 1))  # still loading
                self.assertTrue(wait_until(lambda: not progress_shown(b), 15),
                                "the progress line stayed")
        self.assertTrue(b.no_box_appears(0.3))

    def test_2_the_status_line_says_which_page_the_pane_shows(self):
        b = self.browser
        # Typed -> committed: the status shows the page the pane ended on.
        for typed, shown in [("/green", "/green"), ("/to-blue", "/blue")]:
            with self.subTest(typed=typed):
                b.type_address(server.url(typed))
                line = label_with(b, server.url(shown))
                self.assertEqual(line, "\u2068%s\u2069 \u2014 not secure" % server.url(shown),
                                 labels(b))
                self.assertEqual(b.address_box(), server.url(typed))
        # The word about the page for a few seconds; then, while the address box has the
        # focus and holds another address than the page's, the page's address alone.
        self.assertTrue(wait_until(lambda: label_with(b, "127.0.0.1", 0) == server.url("/blue"),
                                   10), labels(b))
        # In the page, the line goes.
        b.click(PANE)
        self.assertTrue(wait_until(lambda: not label_with(b, "127.0.0.1", 0), 10), labels(b))

    def test_3_a_hovered_link_shows_where_it_goes(self):
        b = self.browser
        # A link's text -> its target as shown: the real host, in ASCII.
        links = [
            ("http://127.0.0.1/safe", "http://xn--bcher-kva.invalid/x"),
            ("a name", "http://example-name.invalid/path?q=1#top"),
            ("digits", "http://127.0.0.1:%d/green" % server.port),
        ]
        targets = ["http://b\u00fccher.invalid/x", "http://example-name.invalid/path?q=1#top",
                   # Full-width digits: a host that is 127.0.0.1 in disguise.
                   "http://\uff11\uff12\uff17.\uff10.\uff10.\uff11:%d/green" % server.port]
        server.pages["/links"] = ("<body style='margin:0;font:20px sans-serif'>" + "".join(
            "<a style='display:block;height:40px' href='%s'>%s</a>" % (t, text)
            for (text, _), t in zip(links, targets)) + "</body>")
        b.type_address(server.url("/links"))
        self.assertTrue(label_with(b, "/links"))
        self.assertTrue(wait_until(lambda: not label_with(b, "/links", 0), 10))
        for i, (text, shown) in enumerate(links):
            with self.subTest(link=text):
                b.display.xdotool("mousemove", *map(str, b.at((20, PANE_TOP + 20 + 40 * i))))
                self.assertTrue(label_with(b, shown, 5), labels(b))
                self.assertEqual([l for l in labels(b) if "invalid" in l or "127" in l],
                                 ["\u2068%s\u2069" % shown])
        b.display.xdotool("mousemove", *map(str, b.at((400, 250))))
        self.assertTrue(wait_until(lambda: not label_with(b, "http", 0), 5), labels(b))


class Printing(unittest.TestCase):
    """Print to File writes into the person's Documents folder, their home
    without one, whatever folder the program was started in; a page without
    a title is "output"."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="bongeszo-print-")
        cls.browser = Browser(display, cwd=cls.folder)
        cls.browser.wait_window()
        cls.output = os.path.join(cls.browser.home, "output.pdf")

    @classmethod
    def tearDownClass(cls):
        end(cls.browser)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def open_dialog(self):
        b = self.browser
        b.click(PANE)
        b.display.xdotool("key", "ctrl+p")
        dialog = wait_until(lambda: b.display.windows("Print"), 15)
        self.assertTrue(dialog, "no print dialog")
        return dialog[0]

    def print_to_file(self, dialog):
        b = self.browser
        # Choose the printer "Print to File", then print.
        printer = wait_until(lambda: widget(b, "table cell", "Print to File"), 10)
        self.assertTrue(printer, "no Print to File printer")
        x, y, w, h = printer["extents"]
        b.display.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        time.sleep(0.3)
        b.display.xdotool("windowactivate", "--sync", dialog, "key", "alt+p")

    def test_1_escape_cancels_the_dialog(self):
        b = self.browser
        # Before the first page there is nothing to print.
        b.click(PANE)
        b.display.xdotool("key", "ctrl+p")
        self.assertTrue(b.no_box_appears())
        self.assertEqual(b.display.windows("Print"), [])

        b.type_address(server.url("/words"))
        self.assertTrue(b.wait_colour(WHITE))
        dialog = self.open_dialog()
        b.display.xdotool("windowactivate", "--sync", dialog, "key", "Escape")
        self.assertTrue(wait_until(lambda: not b.display.windows("Print"), 10))
        self.assertTrue(b.no_box_appears())
        self.assertFalse(os.path.exists(self.output))

    def test_2_print_to_file(self):
        dialog = self.open_dialog()
        self.print_to_file(dialog)
        self.assertTrue(wait_until(lambda: os.path.exists(self.output)
                                   and os.path.getsize(self.output) > 1000, 20))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "output.pdf")))
        with open(self.output, "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")
        self.assertTrue(self.browser.no_box_appears())

    def test_3_a_file_that_cannot_be_written_is_reported(self):
        b = self.browser
        # A folder where the file should go: no one can write it, root included.
        os.remove(self.output)
        os.mkdir(self.output)
        dialog = self.open_dialog()
        self.print_to_file(dialog)
        # The dialog asks before replacing what is there.
        replace = wait_until(lambda: widget(b, "push button", "Replace"), 10)
        self.assertTrue(replace, "no question before replacing")
        x, y, w, h = replace["extents"]
        b.display.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        self.assertTrue(wait_until(b.error_boxes, 20), "the failure was not reported")
        said = [w["name"] for w in accessible.widgets(b) if w["window"] != "Form1"]
        self.assertTrue([s for s in said if "could not be printed" in s and self.output in s],
                        said)
        self.assertEqual(b.answer_boxes(), 1)
        self.assertTrue(b.alive())
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))


if __name__ == "__main__":
    unittest.main()
