"""Back, forward and reload on the real engine."""

import time
import unittest

from harness import Session, Display, Server, colour_page, wait_until

GREEN, BLUE = (0, 200, 0), (0, 0, 200)


def setUpModule():
    global display, server
    display = Session.display = Display()
    server = Server({"/a": colour_page(GREEN), "/b": colour_page(BLUE)})


def tearDownModule():
    server.close()
    display.close()


class History(Session):
    def test_1_nothing_to_go_to_before_the_first_page(self):
        b = self.browser
        b.press("Vissza")
        self.assertTrue(b.no_box_appears())
        # Nothing loaded: a reload has nothing to do and is no failure.
        b.press("Frissítés")
        self.assertTrue(b.no_box_appears())

    def test_2_back_forward_and_reload_step_through_the_pages(self):
        b = self.browser
        b.type_address(server.url("/a"))
        self.assertTrue(b.wait_colour(GREEN))
        b.press("Vissza")  # at the start of the history
        self.assertTrue(b.no_box_appears())
        self.assertEqual(b.pane_colour(), GREEN)

        b.type_address(server.url("/b"))
        self.assertTrue(b.wait_colour(BLUE))
        b.press("Vissza")
        self.assertTrue(b.wait_colour(GREEN))
        b.press("Előre")
        self.assertTrue(b.wait_colour(BLUE))
        self.assertEqual(b.address_box(), server.url("/b"))

        before = server.count("/b")
        b.press("Frissítés")
        self.assertTrue(wait_until(lambda: server.count("/b") == before + 1, 10))
        self.assertTrue(b.wait_colour(BLUE))
        self.assertEqual(b.title(), "Form1")

    def test_3_forward_at_the_end_reports_once_and_the_window_goes_on(self):
        b = self.browser
        b.press("Előre")
        self.assertEqual(b.answer_boxes(), 1)
        self.assertTrue(b.no_box_appears(0.5))
        self.assertEqual(b.address_box(), server.url("/b"))
        b.press("Vissza")
        self.assertTrue(b.wait_colour(GREEN))
        self.assertEqual(b.address_box(), server.url("/b"))

    def test_4_back_from_a_typed_jump_within_the_page_stays_on_the_page(self):
        b = self.browser
        b.type_address(server.url("/b"))
        self.assertTrue(b.wait_colour(BLUE))
        b.type_address(server.url("/b#end"))
        time.sleep(0.5)
        # The jump is the person's own entry, not one the page made by itself.
        b.press("Vissza")
        time.sleep(1)
        self.assertEqual(b.pane_colour(), BLUE, "Vissza went past the page the jump was made on")
        b.press("Vissza")
        self.assertTrue(b.wait_colour(GREEN))


if __name__ == "__main__":
    unittest.main()
