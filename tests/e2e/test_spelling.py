"""Spelling on the real engine, in the person's languages: a misspelt word
typed into a text area gets suggestions at the top of its menu, with no item
that would write a word list; a language without a dictionary changes nothing
and says nothing. The menu is read as a screen reader reads it."""

import time
import unittest

import accessible
from harness import Browser, Display, Server, colour_page, wait_until

GREEN = (0, 200, 0)
# The text area fills the pane; the first word typed starts at its left edge.
PAGE = colour_page(GREEN, "<textarea id=t style='position:absolute;left:0;top:0;width:100%;"
                          "height:100%;font:20px monospace;background:rgb(0,200,0);border:0;"
                          "padding:8px'></textarea>")
WORD_AT = (50, 41 + 20)  # on the first word, in the window's client area
# What would keep a word in a file.
WRITES = ("Learn Spelling", "Add to Dictionary", "Hozzáadás a szótárhoz")

EDIT_ITEMS = 7

display = server = None


def setUpModule():
    global display, server
    display = Display()
    server = Server({"/": PAGE})


def tearDownModule():
    server.close()
    display.close()


class Spelling(unittest.TestCase):
    def menu(self, b):
        """The names of the menu's items on the screen, top to bottom."""
        def read():
            items = [w for w in accessible.widgets(b)
                     if w["showing"] and w["role"] in ("menu item", "check menu item")
                     and w["window"] != "Form1" and w["extents"]]
            return sorted(items, key=lambda w: w["extents"][1])
        items = wait_until(read, 10) or []
        return [w["name"] for w in items]

    def test_suggestions_follow_the_persons_languages(self):
        rows = [
            # languages, typed, the first suggestion (None: no dictionary, no suggestion)
            ({"LANG": "en_US.UTF-8"}, "speling", "spelling"),
            ({"LANG": "hu_HU.UTF-8"}, "almafaa", "almafa"),
            ({"LANG": "hu_HU.UTF-8", "LANGUAGE": "hu:en"}, "speling", "spelling"),
            ({"LANG": "hu_HU.UTF-8", "LANGUAGE": "hu:en"}, "almafaa", "almafa"),
            ({"LANG": "hu_HU.UTF-8", "LANGUAGE": "de"}, "Rechtschreibungg", None),
        ]
        for env, typed, first in rows:
            with self.subTest(env=env, typed=typed):
                b = Browser(display, env=env)
                try:
                    b.wait_window()
                    b.type_address(server.url("/"))
                    self.assertTrue(b.wait_colour(GREEN))
                    b.click(WORD_AT)
                    time.sleep(1)  # the field takes keys once it has the focus
                    display.xdotool("type", "--delay", "20", typed + " ")
                    time.sleep(1)
                    x, y = b.at(WORD_AT)
                    display.xdotool("mousemove", str(x), str(y), "click", "3")
                    names = self.menu(b)
                    display.xdotool("key", "Escape")
                    self.assertTrue(names, "no menu\n" + b.output())
                    if first:
                        # Among the first few, above the field's own items.
                        self.assertIn(first, names[:4], names)
                    else:
                        # The field's own items alone: Cut, Copy, Paste, Delete,
                        # Select All, Insert Emoji, Inspect Element.
                        self.assertEqual(len(names), EDIT_ITEMS, names)
                    for item in WRITES:
                        self.assertNotIn(item, names)
                    # A locale that the machine has not generated is the toolkit's to mention.
                    said = "\n".join(line for line in b.output().splitlines()
                                     if "Locale not supported" not in line)
                    self.assertNotIn("WARNING", said)
                    self.assertNotIn("CRITICAL", said)
                    self.assertEqual(b.close_window(), 0, b.output())
                    self.assertEqual(b.kept_files(), [])
                finally:
                    b.cleanup()


if __name__ == "__main__":
    unittest.main()
