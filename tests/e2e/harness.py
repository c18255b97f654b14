"""Drives the real program under its own X server, as a person would: keys,
clicks and the pixels on the screen. Pages come from 127.0.0.1 only. The
pieces under it are the rig's (tests/rig), which the benchmark shares."""

import os
import pwd
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import rig  # noqa: E402
import Xlib.error  # noqa: E402
from rig import Server, attachment, colour_page, wait_until  # noqa: E402,F401
from rig.layout import ADDRESS_BOX, BUTTONS, PANE  # noqa: E402,F401

PROGRAM = os.environ.get("BONGESZO", "bongeszo")
if os.sep in PROGRAM:
    PROGRAM = os.path.abspath(PROGRAM)  # the program runs in a folder of its own

# People run the program as an ordinary user: a harness that runs as root
# starts it as this one (scripts/setup makes it).
TEST_USER = os.environ.get("BONGESZO_TEST_USER", "bongeszo-test")


# What the clipboard holds until the address box's copy comes.
NOTHING_COPIED = "\u2063nothing copied yet"


def free_port():
    """A port on 127.0.0.1 that nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Display(rig.Display):
    """An X server of our own, with a window manager unless told."""

    def __init__(self, window_manager=True, size="1024x768"):
        super().__init__(tuple(int(n) for n in size.split("x")), window_manager)

    def windows(self, name, visible=True):
        return [str(wid) for wid in super().windows(name=name, visible=visible)]


class Browser:
    """The program, started in a home of its own with nothing in it, as an
    ordinary user; env goes on top of its environment (a bus to share among
    them). `as_root` keeps root's rights when the harness has them; `replace`
    maps system files to stand-ins that the program alone sees (in a mount
    namespace of its own, and, where the harness is no root, as root of a user
    namespace of its own); `session_bus` False starts it outside any desktop
    session; `trace` names a file where every connection its processes make
    is noted. It starts in `cwd`, where a print to file goes: outside the home
    unless told."""

    def __init__(self, display, *options, env=None, as_root=False, replace=(), session_bus=True,
                 cwd=None, trace=None):
        self.display = display
        self.dirs = rig.Home("bongeszo-e2e-")
        self.root, self.home, self.runtime = self.dirs.root, self.dirs.home, self.dirs.runtime
        self.log_path = os.path.join(self.root, "log")
        extra = dict(env or {})
        wrapper = []
        self.as_root = os.geteuid() == 0 and as_root
        if os.geteuid() == 0 and not as_root:
            try:
                user = pwd.getpwnam(TEST_USER)
            except KeyError:
                raise RuntimeError("no user %r to run the program as: run scripts/setup as root"
                                   % TEST_USER) from None
            self.dirs.give_to(user.pw_uid, user.pw_gid)
            extra.update(USER=user.pw_name, LOGNAME=user.pw_name)
            wrapper = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                       "--clear-groups", "--"]
        if trace:
            # Every connection that the program's whole tree makes, into that file.
            wrapper = wrapper + ["strace", "-f", "-qq", "-ttt", "-e", "trace=connect", "-o",
                                 trace]
            # A sanitized build's leak check cannot run under a tracer.
            asan = extra.get("ASAN_OPTIONS", os.environ.get("ASAN_OPTIONS", ""))
            extra["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
        if replace:
            mounts = " && ".join("mount --bind %s %s" % (shlex.quote(stand_in), shlex.quote(path))
                                 for path, stand_in in replace)
            own = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
            wrapper = (["unshare", "--mount", "--propagation", "private"] + own +
                       ["--", "sh", "-c", mounts + ' && exec "$@"', "sh"] + wrapper)
        # The display's environment is the base: a test may set one up there.
        self.program = rig.Program(PROGRAM, options, display, self.dirs, self.log_path,
                                   environment=display.env, extra=extra, wrapper=wrapper,
                                   session_bus=session_bus, cwd=cwd or self.root)
        self.process = self.program.process
        self.window = None

    @property
    def window(self):
        return self._id

    @window.setter
    def window(self, wid):
        """The program's window, found here or by a test that tells windows apart."""
        self._id = wid
        self._window = rig.Window(self.display, wid) if wid else None

    def wait_window(self, visible=True, timeout=20):
        # The run's own window: that of a run before may still be closing.
        pid = self.program.pid()
        found = wait_until(
            lambda: rig.Display.windows(self.display, name="Form1", pid=pid, visible=visible),
            timeout)
        assert found, "the window did not appear:\n" + self.output()
        self.window = str(found[0])
        return self.window

    def geometry(self):
        """The client area on the screen: x, y, width, height."""
        try:
            return self._window.locate()
        except Xlib.error.XError:
            # Say why, not just that the window is gone.
            raise AssertionError("the window is gone (the program %s):\n%s" % (
                "still runs" if self.program.alive() else
                "ended with %s" % self.program.wait(0), self.output())) from None

    def at(self, point):
        self.geometry()
        return self._window.at(point)

    def click(self, point):
        self.geometry()
        self._window.click(point)

    def type_address(self, text, enter=True):
        self.click(ADDRESS_BOX)
        self.display.xdotool("key", "ctrl+a", "BackSpace")
        if text:
            self.display.xdotool("type", "--delay", "2", "--", text)
        if enter:
            self.display.xdotool("key", "Return")

    def paste_address(self, text, enter=True):
        """Pastes, as a person does with an address too long to type."""
        # xclip stays behind to serve the clipboard, so it gets no pipes to hold.
        subprocess.run(["xclip", "-i", "-selection", "clipboard", "-loops", "1"],
                       env=self.display.env, input=text.encode(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.click(ADDRESS_BOX)
        self.display.xdotool("key", "ctrl+a", "BackSpace", "ctrl+v")
        if enter:
            self.display.xdotool("key", "Return")

    def press(self, button):
        self.click(BUTTONS[button])

    def address_box(self):
        """What the address box holds, read as a person would: select all, copy.
        The clipboard holds a stand-in first, so that a copy still on its way
        is waited for; an empty box copies nothing, and reads as empty."""
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], env=self.display.env,
                       input=NOTHING_COPIED.encode(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.click(ADDRESS_BOX)
        self.display.xdotool("key", "ctrl+a", "ctrl+c")
        read = lambda: self.display.run("xclip", "-o", "-selection", "clipboard", "-target",
                                        "UTF8_STRING")
        return wait_until(lambda: (lambda t: t if t != NOTHING_COPIED else None)(read()), 1) or ""

    def pane_colour(self, point=PANE):
        return self.display.pixel(*self.at(point))

    def wait_colour(self, rgb, timeout=15):
        return wait_until(lambda: self.pane_colour() == tuple(rgb), timeout)

    def title(self):
        return self.display.title(self.window)

    def error_boxes(self):
        return self.display.windows("bongeszo")

    def no_box_appears(self, seconds=1.0):
        """After a while, still no error box."""
        time.sleep(seconds)
        return self.error_boxes() == []

    def answer_boxes(self, timeout=10):
        """Waits for the error boxes, answers each with Enter; says how many there were."""
        boxes = wait_until(self.error_boxes, timeout) or []
        for box in boxes:
            self.display.xdotool("windowactivate", "--sync", box, "key", "Return")
            wait_until(lambda: box not in self.error_boxes(), 5)
        return len(boxes)

    def close_window(self):
        self.display.xdotool("windowactivate", "--sync", self.window, "key", "alt+F4")
        return self.wait_exit()

    def wait_exit(self, timeout=20):
        return self.program.wait(timeout)

    def output(self):
        return self.program.output()

    def processes(self):
        """The program's process tree: pid -> command name."""
        return self.program.processes()

    def pids(self, prefix):
        return [pid for pid, name in self.processes().items() if name.startswith(prefix)]

    def alive(self):
        return self.program.alive()

    def stop(self):
        self.program.stop()

    def kept_files(self):
        """Files and folders left in the home and the XDG folders, which must stay empty."""
        return self.dirs.kept_files()

    # What platform libraries leave in the runtime folder (a tmpfs emptied at
    # logout), none of it browsing data, none of it the program's to prevent:
    RUNTIME_PLATFORM_FILES = (
        "webkitgtk",  # the engine's folder for the sandbox's accessibility bus socket
        "dconf",  # GSettings' dconf backend keeps its change marker here
        "dbus-1", "at-spi",  # the session bus that the desktop (here: the test) provides
    )

    def runtime_leftovers(self):
        """Entries in the runtime folder beyond the platform's own."""
        return sorted(set(self.dirs.runtime_entries()) - set(self.RUNTIME_PLATFORM_FILES))

    def cleanup(self):
        self.stop()
        self.dirs.remove()


class Session(unittest.TestCase):
    """One run of the program, shared by a class's tests in their order."""

    display = None  # the module's X server

    @classmethod
    def setUpClass(cls):
        cls.browser = Browser(cls.display)
        cls.browser.wait_window()

    @classmethod
    def tearDownClass(cls):
        cls.browser.cleanup()


class SessionBus:
    """A desktop session's bus of our own on `display`, which outlives each run of
    the program as a desktop's does, shared by the program and what reads it."""

    def __init__(self, display):
        self.root = tempfile.mkdtemp(prefix="bongeszo-bus-")
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        # What the bus starts on demand (the accessibility bus) gets this environment.
        env = dict(display.env, HOME=self.root, XDG_RUNTIME_DIR=runtime)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        assert self.address, "the session bus did not start"

    def close(self):
        # The accessibility bus ends by itself with the session bus.
        self.daemon.terminate()
        self.daemon.wait(10)
        self.daemon.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)
