"""What the desktop's menu entry says of the program holds for the real window."""

import configparser
import os
import re
import unittest

from harness import Display, Session

ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                     "hu.bongeszo.Bongeszo.desktop.in")


def setUpModule():
    global display
    display = Session.display = Display()


def tearDownModule():
    display.close()


class DesktopEntry(Session):
    def test_startup_wm_class_is_the_windows_class(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(ENTRY, encoding="utf-8")
        wanted = entry["Desktop Entry"]["StartupWMClass"]
        # WM_CLASS(STRING) = "instance", "class": the dock groups the window by its class.
        out = display.run("xprop", "-id", self.browser.window, "WM_CLASS")
        names = re.findall(r'"([^"]*)"', out)
        self.assertEqual(len(names), 2, out)
        self.assertEqual(names[1], wanted)


if __name__ == "__main__":
    unittest.main()
