"""The real program and engine: start, address navigation, errors, closing."""

import os
import subprocess
import tempfile
import time
import unittest

from harness import Session, PROGRAM, Browser, Display, Server, colour_page, wait_until

GREEN, BLUE, RED = (0, 200, 0), (0, 0, 200), (200, 0, 0)


def setUpModule():
    global display, server
    display = Session.display = Display()
    server = Server({
        "/green": colour_page(GREEN),
        "/blue": colour_page(BLUE),
        # A link over the whole page, so a click anywhere in the pane follows it.
        "/link": colour_page(RED, "<a href='/blue' style='display:block;height:100vh'>to blue</a>"),
        "/blank": colour_page(RED, "<a href='/green' target='_blank' "
                                   "style='display:block;height:100vh'>new window</a>"),
    })


def tearDownModule():
    server.close()
    display.close()


class Navigation(Session):
    """One session of the program, as a person would use it."""

    def test_1_window_opens_empty_at_the_top_left(self):
        b = self.browser
        self.assertEqual(b.title(), "Form1")
        x, y, width, height = b.geometry()
        self.assertEqual((width, height), (635, 300))
        # The frame's corner is at the screen's: the client area sits just inside it.
        self.assertLess(x, 20)
        self.assertLess(y, 40)  # below a title bar
        self.assertEqual(b.address_box(), "")
        # No start page: the pane shows the engine's empty page, not a colour of ours.
        self.assertNotIn(b.pane_colour(), (GREEN, BLUE, RED))
        # The application's icon reaches the window once it is shown.
        icon = lambda: display.run("xprop", "-id", b.window, "-len", "8", "_NET_WM_ICON")
        self.assertTrue(wait_until(lambda: "Icon (16 x 16)" in icon(), 5), icon())

    def test_2_enter_and_ok_load_the_typed_address(self):
        b = self.browser
        b.type_address(server.url("/green"))
        self.assertTrue(b.wait_colour(GREEN), b.output())
        b.type_address(server.url("/blue"), enter=False)
        b.press("OK")
        self.assertTrue(b.wait_colour(BLUE))
        self.assertEqual(b.address_box(), server.url("/blue"))
        self.assertEqual(b.title(), "Form1")
        # A file, by its path.
        with tempfile.NamedTemporaryFile("w", suffix=".html", delete=False) as page:
            page.write(colour_page(GREEN))
        self.addCleanup(os.unlink, page.name)
        os.chmod(page.name, 0o644)  # the program may run as another user than the test
        b.type_address(page.name)
        self.assertTrue(b.wait_colour(GREEN))

    def test_3_links_and_new_windows_leave_the_box_as_typed(self):
        b = self.browser
        typed = "  " + server.url("/link") + " "
        b.type_address(typed)
        self.assertTrue(b.wait_colour(RED))
        b.click((300, 100))
        self.assertTrue(b.wait_colour(BLUE))
        self.assertEqual(b.address_box(), typed)
        # A jump within the page, typed, leaves the page's links working.
        b.type_address(server.url("/link"))
        self.assertTrue(b.wait_colour(RED))
        b.type_address(server.url("/link#end"))
        time.sleep(0.5)
        b.click((300, 100))
        self.assertTrue(b.wait_colour(BLUE), "the link after a jump within the page did nothing")
        # A link that asks for a new window opens in the same pane.
        b.type_address(server.url("/blank"))
        self.assertTrue(b.wait_colour(RED))
        b.click((300, 100))
        self.assertTrue(b.wait_colour(GREEN))
        self.assertEqual(len(display.windows("Form1")), 1)
        self.assertEqual(b.title(), "Form1")

    def test_4_an_address_that_cannot_be_read_gives_one_error_box(self):
        b = self.browser
        b.type_address("http://")
        self.assertEqual(b.answer_boxes(), 1)
        self.assertEqual(b.error_boxes(), [])
        self.assertEqual(b.address_box(), "http://")
        b.type_address(server.url("/blue"))
        self.assertTrue(b.wait_colour(BLUE))

    def test_5_closing_ends_with_exit_code_0_and_keeps_nothing(self):
        b = self.browser
        self.assertEqual(b.close_window(), 0, b.output())
        self.assertEqual(b.kept_files(), [])
        self.assertEqual(b.runtime_leftovers(), [])


class StartOptions(unittest.TestCase):
    def start(self, *options):
        browser = Browser(display, *options)
        self.addCleanup(browser.cleanup)
        return browser

    def state(self, browser):
        return display.run("xprop", "-id", browser.window, "_NET_WM_STATE", "WM_STATE")

    def test_maximized_and_minimized(self):
        big = self.start("--maximized")
        big.wait_window()
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in self.state(big), 5))
        self.assertGreater(big.geometry()[2], 900)
        self.assertEqual(big.close_window(), 0)

        small = self.start("--minimized")
        small.wait_window(visible=False)
        self.assertTrue(wait_until(lambda: "Iconic" in self.state(small), 5), self.state(small))
        self.assertEqual(display.windows("Form1"), [])

    def test_version_help_and_unknown_options(self):
        run = lambda *a: subprocess.run([PROGRAM, *a], env=display.env, capture_output=True,
                                        text=True, timeout=30)
        version = run("--version")
        lines = version.stdout.splitlines()
        self.assertEqual((version.returncode, lines[0]), (0, "bongeszo 1.0.0.0"))
        self.assertTrue(lines[1].startswith("Copyright"), lines)
        self.assertIn("MIT", lines[2])
        helped = run("--help")
        self.assertEqual(helped.returncode, 0)
        # What the program is first, as GNU programs do; no address to report
        # problems to, since there is none that answers.
        self.assertIn("web browser", helped.stdout.splitlines()[0])
        self.assertNotIn("Report problems", helped.stdout)
        self.assertIn("[ADDRESS…]", helped.stdout)
        self.assertIn("--maximized", helped.stdout)
        self.assertIn("--minimized", helped.stdout)
        # A mistyped option, even with an address after it: the usage, exit code 2, no window.
        wrong = run("--maximised", "http://127.0.0.1:9/")
        self.assertEqual(wrong.returncode, 2)
        self.assertIn("Unknown option --maximised", wrong.stderr)
        self.assertIn("Usage: ", wrong.stderr)
        self.assertEqual(wrong.stdout, "")
        self.assertEqual(display.windows("Form1", visible=False), [])


if __name__ == "__main__":
    unittest.main()
