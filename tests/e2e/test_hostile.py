"""Hostile pages: whatever a page does with dialogs, printing, downloads,
its address, history or timers, the person keeps the window. Each row is a
page from 127.0.0.1, started in a fresh program; a new address, Vissza and
the window's close button each take effect with the one Enter or click a
person gives, the address box takes keys, and the program's own process does
not grow. What each took is printed, beside what a person can wait for:
2 s for an action, 100 ms for a key, 1.2 times the idle memory."""

import os
import signal
import threading
import time
import unittest

from Xlib import X, XK
from Xlib.ext import xtest

from harness import Browser, Display, Server, colour_page, wait_until
from rig.layout import ADDRESS_RECT, BUTTONS

RED, BLUE, GREEN = (200, 0, 0), (0, 0, 200), (0, 200, 0)

# What a person can wait for; the table prints each figure beside it.
ACTION_S, KEY_MS, MEMORY_RATIO = 2.0, 100, 1.2
# What the test waits before it calls an action lost.
GIVE_UP_S = 15
# Under the sanitizers, a run whose leaks are the toolkit's alone.
NO_LEAK_CHECK = ({"ASAN_OPTIONS": os.environ["ASAN_OPTIONS"] + ":detect_leaks=0"}
                 if "ASAN_OPTIONS" in os.environ else None)

# A point of the pane that the download question leaves uncovered.
BESIDE_QUESTION = (20, 280)
# How long a storm runs before the person acts.
STORM_S = 4


def storm(script, body=""):
    """A red page that runs `script` once it is shown."""
    return colour_page(RED, body + "<script>onload=function(){setTimeout(function(){%s},100)}"
                                   "</script>" % script)


# name -> (page, whether the pointer rests on the page while keys are typed)
ROWS = {
    "busy timers": (storm("setInterval(function(){var t=Date.now();while(Date.now()-t<80){}},1)"),
               False),
    "replaceState storm": (storm("var i=0;setInterval(function(){for(var k=0;k<50;k++)"
                                 "history.replaceState({},'','/storm?'+(i++))},0)"), False),
    "reload loop": (storm("location.reload()"), False),
    # Each of its pages goes on to the next at once: one is always on its way.
    "location.replace storm": (colour_page(RED, "<script>var i=0;setInterval(function(){"
                                                "location.replace('?'+(i++))},1)</script>"),
                               False),
    "location.hash storm": (storm("var i=0;setInterval(function(){for(var k=0;k<50;k++)"
                                  "location.hash='h'+(i++)},0)"), False),
    # Each move lands while the request waits for its answer in the page's
    # process, and takes its place there: too few moves for a storm.
    "a jump after each 250 ms of script": (
        storm("var i=0;setInterval(function(){var t=Date.now();while(Date.now()-t<250){}"
              "location.hash='h'+(i++)},0)"), False),
    "500 alerts": (storm("for(var i=0;i<500;i++)alert(i)"), False),
    "endless alerts": (storm("for(;;)alert(1)"), False),
    "endless confirms": (storm("for(;;)confirm('Sure?')"), False),
    "endless prompts": (storm("for(;;)prompt('Name?','x')"), False),
    "print() every 200 ms": (storm("setInterval(function(){print()},200)"), False),
    "megabyte link under the pointer": (
        colour_page(RED, "<a id=a style='display:block;height:100vh'>link</a><script>"
                         "a.href='/x?'+'y'.repeat(1<<20)</script>"), True),
}


def resident_mib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


class Peak(threading.Thread):
    """The highest resident memory of one process, sampled until stopped."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.running = pid, 0.0, True
        self.start()

    def run(self):
        while self.running:
            self.peak = max(self.peak, resident_mib(self.pid))
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.join()
        return self.peak


def setUpModule():
    global display, server
    display = Display()
    pages = {"/blue": colour_page(BLUE), "/green": colour_page(GREEN)}
    for i, (page, _) in enumerate(ROWS.values()):
        pages["/storm%d" % i] = page
    # Prints once clicked, and then again and again of its own accord.
    pages["/file"] = ("application/octet-stream", b"x" * 1024)
    pages["/downloads"] = storm("var i=0;setInterval(function(){var a=document.createElement('a');"
                                "a.href='/file?'+(i++);a.download='f.bin';a.click()},20)")
    pages["/print"] = colour_page(RED, "<button style='display:block;width:100%;height:100vh;"
                                       "background:none;border:0' onclick='print();setInterval("
                                       "function(){print()},200)'>print</button>")
    server = Server(pages)


def tearDownModule():
    server.close()
    display.close()


class HostilePages(unittest.TestCase):
    results = []

    @classmethod
    def tearDownClass(cls):
        print("\n%-34s %8s %8s %8s %8s %8s" % ("page", "key ms", "Enter s", "Vissza s", "close s",
                                               "memory"))
        for name, key, enter, back, close, memory in cls.results:
            def mark(value, budget, text):
                return text + ("!" if value is None or value > budget else " ")
            print("%-34s %8s %8s %8s %8s %8s" % (
                name, mark(key, KEY_MS, "%.0f" % key), mark(enter, ACTION_S, "%.2f" % enter),
                mark(back, ACTION_S, "%.2f" % back), mark(close, ACTION_S, "%.2f" % close),
                mark(memory, MEMORY_RATIO, "%.2fx" % memory)))
        print("(! past what a person can wait for: %g s an action, %d ms a key, %gx the idle "
              "memory)" % (ACTION_S, KEY_MS, MEMORY_RATIO))

    def start(self, env=None):
        b = Browser(display, env=env)
        self.addCleanup(b.cleanup)
        b.wait_window()
        self.started = b
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))
        return b

    def into_storm(self, b, path):
        """From a page of the person's, to the hostile one, which goes on a while."""
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))
        asked = server.count(path)
        b.type_address(server.url(path))
        # Its dialogs may cover it: that it came is what the server saw.
        self.assertTrue(wait_until(lambda: server.count(path) > asked and b.pane_colour() != BLUE,
                                   10), "the hostile page did not come")
        time.sleep(STORM_S)
        # A page prints only after the person's click or key, and downloads
        # of its own accord get one question, never a stack of choosers.
        self.assertEqual(display.windows("Print"), [], "a print dialog that no one asked for")
        self.assertEqual(display.windows("Save File"), [], "a file chooser that no one asked for")
        self.assertLessEqual(len(display.windows("Downloads")), 1)

    def key_latency_ms(self, b, pointer_on_page):
        """From a key to its letter in the address box."""
        b.click(ADDRESS_RECT.centre)
        display.xdotool("key", "ctrl+a", "BackSpace")
        if pointer_on_page:
            display.xdotool("mousemove", *b.at((300, 200)))
        time.sleep(0.5)
        x, y = b.at((ADDRESS_RECT.x + 4, ADDRESS_RECT.y + 4))
        width, height = ADDRESS_RECT.width - 8, ADDRESS_RECT.height - 8
        fb = display.framebuffer
        before = [fb.row(x, y + i, width) for i in range(height)]

        def changed():
            # More than a caret's blink: the letter itself.
            count = 0
            for i in range(height):
                row = fb.row(x, y + i, width)
                if row != before[i]:
                    count += sum(1 for k in range(0, len(row), 4) if row[k:k + 4] != before[i][k:k + 4])
            return count > 30

        connection = display.x
        code = connection.keysym_to_keycode(XK.string_to_keysym("W"))
        started = time.monotonic()
        xtest.fake_input(connection, X.KeyPress, code)
        xtest.fake_input(connection, X.KeyRelease, code)
        connection.sync()
        self.assertTrue(wait_until(changed, GIVE_UP_S, step=0.002), "the address box took no key")
        return (time.monotonic() - started) * 1000

    def test_a_hostile_page_never_holds_the_person(self):
        for i, (name, (_, pointer_on_page)) in enumerate(ROWS.items()):
            with self.subTest(page=name):
                self.row(name, "/storm%d" % i, pointer_on_page)

    def row(self, name, path, pointer_on_page):
        # One program a row: the window found is this one's.
        try:
            self.run_row(name, path, pointer_on_page)
        finally:
            self.started.cleanup()

    def run_row(self, name, path, pointer_on_page):
        b = self.start()
        pid = b.program.pid()
        time.sleep(1)
        idle = resident_mib(pid)
        peak = Peak(pid)
        try:
            self.into_storm(b, path)
            key = self.key_latency_ms(b, pointer_on_page)

            # Vissza: the page before it is back.
            self.into_storm(b, path)
            started = time.monotonic()
            b.press("Vissza")
            self.assertTrue(b.wait_colour(BLUE, GIVE_UP_S), "Vissza did not leave the page")
            back = time.monotonic() - started

            # A new address: asked for at once, and shown.
            self.into_storm(b, path)
            b.type_address(server.url("/green"), enter=False)
            started = time.monotonic()
            display.xdotool("key", "Return")
            self.assertTrue(b.wait_colour(GREEN, GIVE_UP_S), "the new address did not load")
            enter = time.monotonic() - started

            # The close button: the program ends, with nothing left.
            self.into_storm(b, path)
            started = time.monotonic()
            display.close_window(b.window)
            status = b.wait_exit(GIVE_UP_S)
            close = time.monotonic() - started
            self.assertEqual(status, 0, "the close button did not end the program:\n" + b.output())
        finally:
            memory = peak.stop() / idle if idle else 0.0
        self.results.append((name, key, enter, back, close, memory))
        self.assertLess(memory, MEMORY_RATIO, "the program's own process grew")

    def test_dialogs_in_a_row_stop_after_a_few(self):
        b = self.start()
        self.addCleanup(b.cleanup)
        path = "/storm%d" % list(ROWS).index("500 alerts")
        b.type_address(server.url(path))
        self.assertTrue(wait_until(lambda: b.pane_colour() not in (BLUE, RED), 10), "no dialog")
        # The person answers each at once; the page asks again at once.
        answered = 0
        while b.pane_colour() != RED and answered < 10:
            display.xdotool("key", "Return")
            answered += 1
            time.sleep(0.3)
        print("\n500 alerts: no more dialogs after %d answered" % answered)
        self.assertTrue(b.wait_colour(RED, 5), "the dialogs went on")
        self.assertLessEqual(answered, 4)

    def test_a_page_prints_once_for_a_click_and_the_window_goes_on(self):
        # GTK's print dialog keeps objects of its own past the end, in
        # functions of its library that carry no name a suppression could
        # give: the leak check is not this test's to make.
        b = self.start(NO_LEAK_CHECK)
        b.type_address(server.url("/print"))
        self.assertTrue(b.wait_colour(RED))
        b.click((300, 170))
        dialogs = wait_until(lambda: display.windows("Print"), 10)
        self.assertTrue(dialogs, "no print dialog for the click")
        time.sleep(2)  # print() every 200 ms meanwhile
        self.assertEqual(len(display.windows("Print")), 1)
        # Not modal: the window takes keys while the dialog stands over it,
        # and a new address goes.
        display.xdotool("windowactivate", "--sync", b.window, "key", "ctrl+l")
        display.xdotool("type", "--delay", "2", server.url("/green"))
        display.xdotool("key", "Return")
        self.assertTrue(wait_until(lambda: server.count("/green") > 0, 10),
                        "the window took no keys while the print dialog was open")
        started = time.monotonic()
        display.close_window(b.window)
        self.assertEqual(b.wait_exit(GIVE_UP_S), 0, b.output())
        print("\nprint dialog open: the close button ended the program in %.2f s"
              % (time.monotonic() - started))

    def test_a_download_storm_asks_once_and_the_window_closes(self):
        b = self.start()
        b.type_address(server.url("/downloads"))
        self.assertTrue(b.wait_colour(RED))
        time.sleep(STORM_S)
        self.assertEqual(display.windows("Save File"), [], "a file chooser that no one asked for")
        self.assertEqual(len(display.windows("Downloads")), 1, "not one question")
        # The question stands over the page, and the window takes a new
        # address, shown beside the question.
        b.type_address(server.url("/green"), enter=False)
        started = time.monotonic()
        display.xdotool("key", "Return")
        self.assertTrue(wait_until(lambda: b.pane_colour(BESIDE_QUESTION) == GREEN, GIVE_UP_S),
                        "the new address did not load")
        enter = time.monotonic() - started
        # And the storm's page again, whose question the close button ends too.
        b.type_address(server.url("/downloads"))
        self.assertTrue(wait_until(lambda: b.pane_colour(BESIDE_QUESTION) == RED, GIVE_UP_S))
        time.sleep(STORM_S)
        started = time.monotonic()
        display.close_window(b.window)
        self.assertEqual(b.wait_exit(GIVE_UP_S), 0, b.output())
        close = time.monotonic() - started
        print("\na download every 20 ms: one question; a new address came in %.2f s, and the "
              "close button ended the program in %.2f s" % (enter, close))

    def test_a_stopped_network_process_does_not_hold_the_next_address(self):
        b = self.start()
        for pid in b.pids("WebKitNetworkPr"):
            os.kill(pid, signal.SIGSTOP)
        started = time.monotonic()
        b.type_address(server.url("/green"))
        self.assertTrue(b.wait_colour(GREEN, GIVE_UP_S), "the next address did not load")
        print("\na stopped network process: the next address came in %.2f s"
              % (time.monotonic() - started))

    def test_a_megabyte_address_is_refused_in_a_box_that_fits(self):
        # A paste this large comes from the X server in pieces, and the
        # toolkit keeps a copy of a piece in functions of its library that
        # carry no name a suppression could give.
        b = self.start(NO_LEAK_CHECK)
        b.paste_address("http://" + "a" * (1 << 20) + ".test/")
        boxes = wait_until(b.error_boxes, GIVE_UP_S)
        self.assertEqual(len(boxes), 1)
        _, _, width, height = display.geometry(boxes[0])
        print("\na megabyte address: refused in a box of %d x %d px" % (width, height))
        self.assertLessEqual(width, 1024)
        self.assertEqual(b.answer_boxes(), 1)
        b.type_address(server.url("/green"))
        self.assertTrue(b.wait_colour(GREEN))


if __name__ == "__main__":
    unittest.main()
