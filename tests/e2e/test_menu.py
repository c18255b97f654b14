"""The pane's context menu on the real engine: each item does what it says,
the page's commands are enabled exactly when they can act, and nothing
promises a window that the pane does not open. The menu is read from the
screen (its rows and whether their text is greyed) and driven by the pointer."""

import subprocess
import threading
import time
import unittest

from harness import Session, Display, Server, attachment, colour_page, wait_until, PANE

BLUE, GREEN, RED = (0, 0, 200), (0, 200, 0), (200, 0, 0)
BLACK = (0, 0, 0)

# Where things are on the test page, in the window's client area (the pane
# starts 41 pixels down).
LINK, IMAGE, WORDS, FIELD, BLANK = (40, 71), (50, 141), (30, 196), (60, 244), (420, 61)

PAGE = """<!doctype html><html><body style='margin:0;background:rgb(0,0,200);
font:28px sans-serif;color:yellow'>
<a href='/green' style='position:absolute;left:10px;top:10px;color:yellow'>a link</a>
<img src='/img.png' width=100 height=60 style='position:absolute;left:10px;top:70px'>
<p style='position:absolute;left:10px;top:135px;margin:0'>selectable words</p>
<input style='position:absolute;left:10px;top:190px;font:18px sans-serif;width:200px'
       oninput="fetch('/typed?' + encodeURIComponent(this.value))">
</body></html>"""


def png(width, height, rgb):
    import struct
    import zlib
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Held:
    """A page that sends its start and then holds the connection until released."""

    def __init__(self):
        self.release = threading.Event()
        self.aborted = threading.Event()

    def __call__(self, handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html")
        handler.end_headers()
        try:
            handler.wfile.write(b"<body style='background:rgb(200,0,0);color:rgb(200,0,0)'>" +
                                b"still loading " * 200)
            handler.wfile.flush()
            for _ in range(300):
                if self.release.wait(0.1):
                    break
                handler.wfile.write(b" ")
                handler.wfile.flush()
        except OSError:
            self.aborted.set()


def image(handler):
    body = png(100, 60, RED)
    handler.send_response(200)
    handler.send_header("Content-Type", "image/png")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


held = Held()


def setUpModule():
    global display, server
    display = Session.display = Display()
    server = Server({
        "/page": PAGE,
        "/green": colour_page(GREEN),
        "/blue": colour_page(BLUE),
        "/img.png": image,
        "/typed": "",
        "/held": held,
        "/file": colour_page(BLUE, "<a href='/linked.bin' style='display:block;height:100vh'>f</a>"),
        "/linked.bin": attachment("linked.bin", b"data"),
    })


def tearDownModule():
    held.release.set()
    server.close()
    display.close()


def luminance(p):
    return (299 * p[0] + 587 * p[1] + 114 * p[2]) // 1000


class Screen:
    def __init__(self, display):
        out = display.run("xdpyinfo")
        size = [l.split()[1] for l in out.splitlines() if "dimensions:" in l][0]
        self.width, self.height = map(int, size.split("x"))
        self.data = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                                   env=display.env, capture_output=True).stdout

    def __call__(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])


class Menu(Session):
    def open_menu(self, point, page=BLUE):
        """Right-clicks at a point of the client area; the menu's rows, top to
        bottom: (screen x, screen y, enabled)."""
        b = self.browser
        x, y = b.at(point)
        # What is there before the menu (an image, say) is no menu; a light
        # pixel may be the last menu, still going.
        under = Screen(display)(x + 8, y + 8)
        if luminance(under) > 200:
            under = None
        display.xdotool("mousemove", str(x), str(y), "sleep", "0.1", "click", "3")

        # A slow machine draws the menu in steps: read until two reads agree.
        def drawn():
            rows = self.read_menu(x, y, page, under)
            if not rows:
                return None
            time.sleep(0.15)
            return rows if self.read_menu(x, y, page, under) == rows else None

        rows = wait_until(drawn, 5)
        self.assertTrue(rows, "no menu appeared")
        return rows

    def read_menu(self, x, y, page, under):
        s = Screen(display)
        if s(x + 8, y + 8) in (page, BLACK, under):
            return None
        outside = (page, BLACK)
        right = x + 3
        while right < s.width - 1 and s(right, y + 8) not in outside:
            right += 1
        bottom = y + 3
        while bottom < s.height - 1 and s(x + 8, bottom) not in outside:
            bottom += 1
        rows, line = [], None
        for yy in range(y + 2, bottom - 2):
            darkest = min(luminance(s(xx, yy)) for xx in range(x + 4, right - 4))
            if darkest < 200:
                line = line or [yy, yy, 255]
                line[1], line[2] = yy, min(line[2], darkest)
            elif line:
                rows.append(line)
                line = None
        # Greyed text is far lighter than the menu's own; a line a pixel or two
        # high is a separator, where the theme draws it dark enough to count.
        return [(x + 30, (top + end) // 2, darkest < 110) for top, end, darkest in rows
                if end - top >= 3]

    def choose(self, rows, index):
        x, y, enabled = rows[index]
        self.assertTrue(enabled)
        display.xdotool("mousemove", str(x), str(y), "sleep", "0.2", "click", "1")

    def close_menu(self):
        display.xdotool("key", "Escape")
        time.sleep(0.3)

    def clipboard(self):
        return display.run("xclip", "-o", "-selection", "clipboard")

    def go(self, path, colour=BLUE):
        b = self.browser
        b.type_address(server.url(path))
        self.assertTrue(b.wait_colour(colour), path)
        time.sleep(0.3)

    def test_1_page_commands_are_enabled_exactly_when_they_can_act(self):
        b = self.browser
        # Back, Forward, Stop, Reload, Find, Print, Copy Page Address, and with
        # a site on screen its trackers: what each state allows; Inspect
        # Element, last, always.
        cases = [
            ("nothing shown yet", None, [False, False, False, False, False, False, False, True]),
            ("one page", lambda: self.go("/blue"),
             [False, False, False, True, True, True, True, True, True]),
            ("a page behind", lambda: self.go("/page"),
             [True, False, False, True, True, True, True, True, True]),
            ("a page ahead", lambda: (b.press("Vissza"), b.wait_colour(BLUE)),
             [False, True, False, True, True, True, True, True, True]),
            ("loading", lambda: (b.type_address(server.url("/held")), b.wait_colour(RED)),
             [True, False, True, True, True, True, True, True, True]),
        ]
        for state, make, expected in cases:
            with self.subTest(state=state):
                if make:
                    make()
                    time.sleep(0.5)
                page = RED if state == "loading" else BLUE
                # High in the pane, so that the menu stays within the window.
                point = BLANK
                if state == "nothing shown yet":
                    page = b.pane_colour(point)
                rows = self.open_menu(point, page)
                self.assertEqual([enabled for _, _, enabled in rows], expected)
                self.close_menu()
        held.release.set()

    def test_2_page_commands_do_what_they_say(self):
        b = self.browser
        self.go("/green", GREEN)
        self.go("/blue")
        # Back, Forward, Reload, by the menu: Back, Forward, Stop, Reload, Find, Print,
        # Copy Page Address.
        self.choose(self.open_menu(BLANK), 0)
        self.assertTrue(b.wait_colour(GREEN))
        self.choose(self.open_menu(BLANK, GREEN), 1)
        self.assertTrue(b.wait_colour(BLUE))
        before = server.count("/blue")
        self.choose(self.open_menu(BLANK), 3)
        self.assertTrue(wait_until(lambda: server.count("/blue") == before + 1, 5))
        # Stop: the held page's connection is dropped.
        held.release.clear()
        held.aborted.clear()
        b.type_address(server.url("/held"))
        self.assertTrue(b.wait_colour(RED))
        self.choose(self.open_menu(BLANK, RED), 2)
        self.assertTrue(held.aborted.wait(5), "Stop did not end the load")
        # Print: the engine's print dialog; closed again without printing.
        self.go("/blue")
        self.choose(self.open_menu(BLANK), 5)
        self.assertTrue(wait_until(lambda: display.windows("Print"), 10))
        display.xdotool("key", "Escape")
        self.assertTrue(wait_until(lambda: not display.windows("Print"), 10))
        # Copy Page Address: the page's own address, whatever the box holds.
        b.type_address("typed, not the page", enter=False)
        self.choose(self.open_menu(BLANK), 6)
        self.assertTrue(wait_until(lambda: self.clipboard() == server.url("/blue"), 5),
                        self.clipboard())

    def test_3_link_image_selection_and_field(self):
        b = self.browser
        self.go("/page")
        # A link: Open Link, Open Link in New Window (a run of its own, tested
        # with the desktop), Download Linked File, Copy Link Address.
        rows = self.open_menu(LINK)
        self.assertEqual(len(rows), 5)  # and Inspect Element
        self.choose(rows, 3)
        self.assertTrue(wait_until(lambda: self.clipboard() == server.url("/green"), 5))
        self.choose(self.open_menu(LINK), 0)
        self.assertTrue(b.wait_colour(GREEN))
        self.assertEqual(len(display.windows("Form1")), 1)
        self.go("/page")
        self.choose(self.open_menu(LINK), 2)
        chooser = wait_until(lambda: display.windows("Save File"), 10)
        self.assertTrue(chooser, "Download Linked File asked nothing")
        display.xdotool("windowactivate", "--sync", chooser[0], "key", "Escape")
        self.assertTrue(wait_until(lambda: not display.windows("Save File"), 5))

        # An image: Save Image As, Copy Image, Copy Image Address; no new window.
        rows = self.open_menu(IMAGE)
        self.assertEqual(len(rows), 4)  # and Inspect Element
        self.choose(rows, 2)
        self.assertTrue(wait_until(lambda: self.clipboard() == server.url("/img.png"), 5))
        self.choose(self.open_menu(IMAGE), 0)
        chooser = wait_until(lambda: display.windows("Save File"), 10)
        self.assertTrue(chooser, "Save Image As asked nothing")
        display.xdotool("windowactivate", "--sync", chooser[0], "key", "Escape")
        self.assertTrue(wait_until(lambda: not display.windows("Save File"), 5))

        # A selection: Copy puts it on the clipboard.
        x, y = b.at(WORDS)
        display.xdotool("mousemove", str(x), str(y), "click", "--repeat", "2", "1")
        time.sleep(0.3)
        self.choose(self.open_menu(WORDS), 0)
        self.assertTrue(wait_until(lambda: self.clipboard() == "selectable", 5), self.clipboard())

        # An empty field: Cut, Copy, Delete have nothing to act on; Paste pastes.
        # Served for as long as the test needs it, not for one request: any
        # question put to it before Paste asks for the text would use that up.
        clip = subprocess.Popen(["xclip", "-i", "-selection", "clipboard", "-quiet"],
                                env=display.env, stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        clip.stdin.write(b"pasted")
        clip.stdin.close()
        try:
            b.click(FIELD)
            time.sleep(0.3)
            rows = self.open_menu(FIELD)
            self.assertEqual([enabled for _, _, enabled in rows[:4]], [False, False, True, False])
            self.choose(rows, 2)
            self.assertTrue(wait_until(lambda: "/typed?pasted" in server.requests, 5))
        finally:
            clip.terminate()
            clip.wait()


if __name__ == "__main__":
    unittest.main()
