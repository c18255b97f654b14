"""Video on the real engine: a WebM (VP9, Opus) and an MP4 (H.264, AAC) clip,
made here at test time, play with their frames changing on the screen; a
video in full screen shows its picture over the whole screen without the
strip, and Escape or its own button brings the window back as it was; F11
does the same for the whole page."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import BUTTONS, Browser, Display, Server, colour_page, wait_until

GREEN = (0, 200, 0)
SCREEN = (1024, 768)
CLIPS = {
    "webm": ("video/webm", ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                            "-c:a", "libopus"]),
    "mp4": ("video/mp4", ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                          "-c:a", "aac", "-movflags", "+faststart"]),
}
# The video's place on the page, in the window's client area (the pane starts 41 down).
VIDEO = (10, 51, 320, 240)
BESIDE = (500, 200)  # the page beside it

display = server = folder = None


def make_clip(kind):
    """Twenty seconds of a test picture whose counter and colours move, and a tone."""
    path = os.path.join(folder, "clip." + kind)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=20",
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=20"]
                   + CLIPS[kind][1] + [path], check=True)
    with open(path, "rb") as f:
        return f.read()


def media(kind, body):
    """Serves the clip with byte ranges, as players ask for them."""
    def page(h):
        wanted = re.match(r"bytes=(\d+)-(\d*)", h.headers.get("Range") or "")
        start, end = 0, len(body) - 1
        if wanted:
            start = int(wanted.group(1))
            end = min(int(wanted.group(2)), end) if wanted.group(2) else end
        h.send_response(206 if wanted else 200)
        h.send_header("Content-Type", CLIPS[kind][0])
        h.send_header("Accept-Ranges", "bytes")
        if wanted:
            h.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(body)))
        h.send_header("Content-Length", str(end - start + 1))
        h.end_headers()
        try:
            h.wfile.write(body[start:end + 1])
        except OSError:
            pass
        h.close_connection = True
        return None
    return page


def video_page(kind):
    # A click beside the video asks for full screen, as a site's own button does.
    return ("<!doctype html><body style='margin:0;background:rgb(0,200,0)'>"
            "<video id=v src='/clip.%s' autoplay muted loop controls "
            "style='position:absolute;left:10px;top:10px;width:320px;height:240px'></video>"
            "<script>document.onclick=function(e){if(e.target!==v)v.requestFullscreen()}"
            "</script></body>" % kind)


def setUpModule():
    global display, server, folder
    if not shutil.which("ffmpeg"):
        raise unittest.SkipTest("ffmpeg makes the clips: scripts/setup --tests installs it")
    folder = tempfile.mkdtemp(prefix="bongeszo-clips-")
    pages = {}
    for kind in CLIPS:
        pages["/clip." + kind] = media(kind, make_clip(kind))
        pages["/" + kind] = video_page(kind)
    pages["/green"] = colour_page(GREEN)
    display = Display(size="%dx%d" % SCREEN)
    server = Server(pages)


def tearDownModule():
    server.close()
    display.close()
    shutil.rmtree(folder, ignore_errors=True)


class Video(unittest.TestCase):
    def setUp(self):
        self.browser = Browser(display)
        self.addCleanup(self.browser.cleanup)
        self.browser.wait_window()

    def screen_region(self, x, y, w, h):
        return b"".join(display.framebuffer.row(x, line, w) for line in range(y, y + h, 4))

    def window_region(self, rect):
        x, y, w, h = rect
        left, top = self.browser.at((x, y))
        return self.screen_region(left, top, w, h)

    def changes(self, read, seconds=3):
        """The region's pixels differ over a few seconds: the frames move."""
        first = read()
        return wait_until(lambda: read() != first, seconds)

    def picture(self, x, y, w, h):
        """More than a black screen: bright pixels of the test picture."""
        light, _ = display.framebuffer.region_stats(x, y, w, h)
        return light > 0.05

    def play(self, kind):
        b = self.browser
        b.type_address(server.url("/" + kind))
        self.assertTrue(wait_until(lambda: b.pane_colour(BESIDE) == GREEN, 15), b.output())
        # Playing: the counter and the moving colours change what is on the screen.
        self.assertTrue(wait_until(lambda: self.changes(lambda: self.window_region(VIDEO)), 20),
                        "the %s clip's frames do not change\n%s" % (kind, b.output()))

    def full_screen(self, timeout=10):
        return wait_until(lambda: display.geometry(self.browser.window)[2:] == SCREEN, timeout)

    def test_each_clip_plays(self):
        for kind in CLIPS:
            with self.subTest(kind=kind):
                self.play(kind)

    def test_a_video_in_full_screen_shows_its_picture_and_gives_the_window_back(self):
        b = self.browser
        for kind in CLIPS:
            for leave in ("Escape", "its own button"):
                with self.subTest(kind=kind, leave=leave):
                    self.play(kind)
                    before = display.geometry(b.window)
                    strip = b.pane_colour((300, 3))
                    # A click that a busy page takes before its script runs is clicked again.
                    for _ in range(3):
                        b.click(BESIDE)
                        if self.full_screen(5):
                            break
                    self.assertTrue(self.full_screen(), "not in full screen")
                    time.sleep(1)
                    # The picture over the whole screen, moving; no strip at the top.
                    self.assertTrue(wait_until(lambda: self.picture(100, 100, 800, 500), 10),
                                    "a black picture\n" + b.output())
                    self.assertTrue(self.changes(lambda: self.screen_region(100, 100, 800, 500)))
                    on_strip = lambda: [x for x in range(20, SCREEN[0], 100)
                                        if display.pixel(x, 20) == strip]
                    self.assertTrue(wait_until(lambda: len(on_strip()) < 3, 5),
                                    "the strip is over the video: %s" % on_strip())
                    if leave == "Escape":
                        display.xdotool("key", "Escape")
                    else:
                        # The controls show when the pointer moves; their full-screen
                        # button is the last but one at the right of the bar.
                        display.xdotool("mousemove", "512", "700", "sleep", "0.5")
                        self.leave_by_button()
                    self.assertTrue(wait_until(lambda: display.geometry(b.window) == before, 10),
                                    "%s, not %s" % (display.geometry(b.window), before))
                    # The strip is back: its "OK" button is where it was.
                    self.assertTrue(wait_until(lambda: b.pane_colour(BUTTONS["OK"]) != (0, 0, 0), 5))
                    self.assertTrue(wait_until(lambda: b.pane_colour(BESIDE) == GREEN, 10))

    def leave_by_button(self):
        # Found as a person finds it: the bar's right end, tried from the right.
        for x in (686, 660, 700, 672):
            display.xdotool("mousemove", str(x), "693", "click", "1")
            if wait_until(lambda: display.geometry(self.browser.window)[2:] != SCREEN, 2):
                return

    def test_f11_puts_the_page_in_full_screen_and_back(self):
        b = self.browser
        b.type_address(server.url("/green"))
        self.assertTrue(b.wait_colour(GREEN))
        before = display.geometry(b.window)
        for leave in ("F11", "Escape"):
            with self.subTest(leave=leave):
                b.click((500, 200))
                display.xdotool("key", "F11")
                self.assertTrue(self.full_screen(), "F11 did not put the page in full screen")
                # The page, green, from the very top: no strip.
                self.assertTrue(wait_until(lambda: display.pixel(600, 5) == GREEN, 5),
                                display.pixel(600, 5))
                display.xdotool("key", leave)
                self.assertTrue(wait_until(lambda: display.geometry(b.window) == before, 10))
                self.assertTrue(wait_until(lambda: b.pane_colour(BUTTONS["OK"]) != GREEN, 5),
                                "the strip did not come back")


if __name__ == "__main__":
    unittest.main()
