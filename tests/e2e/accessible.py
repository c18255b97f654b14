"""The program's widgets as a screen reader reads them (AT-SPI): the texts
that pixels cannot tell, such as the status line's, and where a widget is.

The reading runs in Debian's own Python, which has the GObject bindings, on
the session bus the program was started with."""

import json
import subprocess

SYSTEM_PYTHON = "/usr/bin/python3"

# Prints every widget of the program's windows as JSON; the page's own
# content (the engine's document) is left out.
QUERY = r"""
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

found = []
def walk(node, window):
    role = node.get_role_name()
    states = node.get_state_set()
    try:
        box = node.get_extents(Atspi.CoordType.SCREEN)
        extents = [box.x, box.y, box.width, box.height]
    except Exception:
        extents = None
    found.append({"role": role, "name": node.get_name() or "", "window": window,
                  "showing": states.contains(Atspi.StateType.SHOWING),
                  "focused": states.contains(Atspi.StateType.FOCUSED),
                  "extents": extents})
    if role == "document web":
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, window)

desktop = Atspi.get_desktop(0)
for a in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(a)
    if app is None or app.get_name() != "bongeszo":
        continue
    for w in range(app.get_child_count()):
        window = app.get_child_at_index(w)
        if window is not None:
            walk(window, window.get_name() or "")
json.dump(found, sys.stdout)
"""


def bus_address(browser):
    """The session bus the program talks to: dbus-run-session made it for it."""
    for pid in browser.pids("bongeszo"):
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                for entry in f.read().split(b"\0"):
                    if entry.startswith(b"DBUS_SESSION_BUS_ADDRESS="):
                        return entry.split(b"=", 1)[1].decode()
        except OSError:
            continue
    return None


def widgets(browser):
    """Every widget of the program's windows: role, name, window, showing, focused, extents."""
    address = bus_address(browser)
    if not address:
        return []
    env = dict(browser.display.env, DBUS_SESSION_BUS_ADDRESS=address)
    result = subprocess.run([SYSTEM_PYTHON, "-c", QUERY], env=env, capture_output=True,
                            text=True, timeout=30)
    if result.returncode != 0:
        raise AssertionError("the widgets could not be read:\n" + result.stderr)
    return json.loads(result.stdout or "[]")


def shown_labels(browser, window="Form1"):
    """The texts of the labels on the screen in that window, in the order of the widgets."""
    return [w["name"] for w in widgets(browser)
            if w["role"] == "label" and w["showing"] and w["window"] == window and w["name"]]
