"""The program's own words follow the person's locale; the window's captions
and the framework's reports do not. What the error box says is read as a
screen reader reads it: over the accessibility bus of the program's session."""

import json
import os
import subprocess
import sys
import unittest

from harness import Browser, Display, SessionBus, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
# The system interpreter, which is where python3-pyatspi lands.
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

CAPTIONS = ["Vissza", "Előre", "Frissítés", "OK"]


def setUpModule():
    global display
    display = Display()


def tearDownModule():
    display.close()


def locale_exists(name):
    """Whether the C library has the locale; the set-up generates hu_HU.UTF-8."""
    known = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    wanted = name.lower().replace("utf-8", "utf8")
    return any(k.lower().replace("utf-8", "utf8") == wanted for k in known)


def accessible_windows(bus):
    """The program's windows as the accessibility tree has them."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DBUS_SESSION_BUS_ADDRESS": bus.address,
           "HOME": bus.root}
    # No display: the reader finds the accessibility bus through the session bus alone.
    out = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "atspi_read.py"), "bongeszo"],
                         env=env, capture_output=True, text=True, timeout=30)
    if out.returncode != 0:
        raise AssertionError("the accessibility tree could not be read:\n" + out.stderr)
    return json.loads(out.stdout or "[]")


class Locale(unittest.TestCase):
    # An address that the program refuses, and what its error box then says
    # (the address isolated, so that its direction cannot turn the sentence).
    ROWS = [
        ("hu_HU.UTF-8",
         "A megadott \u201e\u2068http://\u2069\u201d cím nem tartalmaz kiszolgálónevet."),
        ("C.UTF-8", "The address \u201c\u2068http://\u2069\u201d names no host."),
    ]

    def test_error_box_speaks_the_locale(self):
        for lang, text in self.ROWS:
            with self.subTest(lang=lang):
                self.assertTrue(locale_exists(lang),
                                "the locale %s is not generated; scripts/setup --tests does it" % lang)
                self.run_row(lang, text)

    def run_row(self, lang, expected):
        bus = SessionBus(display)
        env = {"LANG": lang, "LC_ALL": "", "LANGUAGE": "", "LC_MESSAGES": "",
               "DBUS_SESSION_BUS_ADDRESS": bus.address}
        browser = Browser(display, env=env)
        try:
            browser.wait_window()
            # The captions are the window description's, in every language.
            self.assertEqual(browser.title(), "Form1")
            main = wait_until(lambda: [w for w in accessible_windows(bus) if w["name"] == "Form1"])
            self.assertTrue(main, "the window is not in the accessibility tree")
            self.assertEqual([b for b in main[0]["buttons"] if b in CAPTIONS], CAPTIONS)

            browser.type_address("http://")
            # The box's caption is the program's title, which no locale changes:
            # error_boxes finds the windows of that name.
            self.assertTrue(wait_until(browser.error_boxes, 10), "no error box")
            boxes = wait_until(lambda: [w for w in accessible_windows(bus)
                                        if w["role"] == "alert" and w["labels"]], 10)
            self.assertEqual(len(boxes), 1, boxes)
            self.assertIn(expected, boxes[0]["labels"])
            self.assertEqual(browser.answer_boxes(), 1)
            self.assertEqual(browser.close_window(), 0, browser.output())
        finally:
            browser.cleanup()
            bus.close()


if __name__ == "__main__":
    unittest.main()
