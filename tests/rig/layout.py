"""Where the form's controls are in the window's client area, as the form
lays them out at its design size (96 dpi). The drivers of the suites and of
the benchmark click and look here; the benchmark's own windows (floor.c) copy
this layout so that they are driven alike."""

from collections import namedtuple


class Rect(namedtuple("Rect", "x y width height")):
    @property
    def centre(self):
        return (self.x + self.width // 2, self.y + self.height // 2)

    def inset(self, n):
        return Rect(self.x + n, self.y + n, self.width - 2 * n, self.height - 2 * n)


WINDOW = (635, 300)  # the client area at the start
STRIP = Rect(0, 0, 635, 41)
BUTTON_RECTS = {
    "Vissza": Rect(8, 8, 75, 25),
    "Előre": Rect(88, 8, 75, 25),
    "Frissítés": Rect(168, 8, 75, 25),
    "OK": Rect(592, 8, 35, 25),
}
ADDRESS_RECT = Rect(248, 8, 337, 25)
PANE_RECT = Rect(0, 41, 635, 259)

BUTTONS = {name: rect.centre for name, rect in BUTTON_RECTS.items()}
ADDRESS_BOX = ADDRESS_RECT.centre
# One point of the pane to read a page's colour at, clear of the engine's own
# messages (they are centred); and a few well inside it that a whole paint
# covers.
PANE = (300, 170)
PANE_POINTS = ((60, 100), (317, 150), (560, 150), (317, 270))
