"""Where the form's controls are in the window's client area, as the form
lays them out at its design size (96 dpi), read from the window's own
description (resources/Unit1.ui), so that it follows any change there. The
drivers of the suites and of the benchmark click and look here; the
benchmark's own windows (bench/floor.c) are built from these figures too:
`python3 layout.py --defines` prints them for the compiler."""

import os
import sys
import xml.etree.ElementTree as ElementTree
from collections import namedtuple

DESCRIPTION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                           "Unit1.ui")


class Rect(namedtuple("Rect", "x y width height")):
    @property
    def centre(self):
        return (self.x + self.width // 2, self.y + self.height // 2)

    def inset(self, n):
        return Rect(self.x + n, self.y + n, self.width - 2 * n, self.height - 2 * n)


def _read(path):
    """Each placed control's rectangle in the client area, by its id, and
    the client area's size."""
    rects, size = {}, None

    def walk(panel, ox, oy):
        for child in panel.findall("child"):
            control, packing = child.find("object"), child.find("packing")
            if control is None:
                continue
            if packing is not None:
                p = {prop.get("name"): int(prop.text) for prop in packing.findall("property")
                     if prop.get("name") in ("left", "top", "width", "height")}
                rect = Rect(ox + p["left"], oy + p["top"], p["width"], p["height"])
                rects[control.get("id")] = rect
                walk(control, rect.x, rect.y)
            else:
                walk(control, ox, oy)

    form = ElementTree.parse(path).getroot().find("object")
    for area in form.iter("object"):
        if area.get("id") == "ClientArea":
            props = {p.get("name"): p.text for p in area.findall("property")}
            size = (int(props["design-width"]), int(props["design-height"]))
    walk(form, 0, 0)
    labels = {o.get("id"): p.text for o in form.iter("object") for p in o.findall("property")
              if p.get("name") == "label"}
    return rects, labels, size


_RECTS, _LABELS, WINDOW = _read(DESCRIPTION)  # WINDOW: the client area at the start
STRIP = _RECTS["Panel1"]
BUTTON_RECTS = {_LABELS[name]: _RECTS[name] for name in ("Button1", "Button2", "Button3", "Button4")}
ADDRESS_RECT = _RECTS["Edit1"]
PANE_RECT = _RECTS["WebBrowser1"]

BUTTONS = {name: rect.centre for name, rect in BUTTON_RECTS.items()}
ADDRESS_BOX = ADDRESS_RECT.centre
# One point of the pane to read a page's colour at, clear of the engine's own
# messages (they are centred); and a few well inside it that a whole paint
# covers.
PANE = (300, 170)
PANE_POINTS = ((60, 100), (317, 150), (560, 150), (317, 270))


def defines():
    """The figures a window built in C needs, as NAME=value."""
    figures = {"WINDOW_WIDTH": WINDOW[0], "WINDOW_HEIGHT": WINDOW[1],
               "STRIP_HEIGHT": STRIP.height}
    for name, value in zip(("LEFT", "TOP", "WIDTH", "HEIGHT"), ADDRESS_RECT):
        figures["ADDRESS_" + name] = value
    return ["LAYOUT_%s=%d" % item for item in figures.items()]


if __name__ == "__main__" and sys.argv[1:] == ["--defines"]:
    print(";".join(defines()), end="")
