"""An X server of our own (Xvfb) whose framebuffer is read as memory, an
optional window manager, and the windows on it, spoken to with python3-xlib.
Keys, typing and clicks go through xdotool, as a person's would."""

import fcntl
import mmap
import os
import select
import shutil
import struct
import subprocess
import time

# Held while an X server of the rig starts.
START_LOCK = "/tmp/bongeszo-x-start.lock"

try:
    from Xlib import X, error as xerror
    from Xlib.display import Display as Connection
    from Xlib.protocol import event as xevent
except ImportError as e:  # an interpreter of its own (say, under a version manager)
    raise ImportError("python3-xlib is missing: scripts/setup installs it for the system's "
                      "python3 (/usr/bin/python3)") from e

from .home import Home
from .wait import TimedOut, wait_for

# What reaches the caller's own desktop or session is left out of every
# environment started here.
FOREIGN = ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XAUTHORITY", "DISPLAY")


def isolated(base):
    env = dict(base)
    for name in FOREIGN:
        env.pop(name, None)
    return env


class Framebuffer:
    """Xvfb's screen, an XWD file mapped into memory: reading a pixel costs
    no request to the server and cannot slow it."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.map = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        h = struct.unpack(">25I", self.map[:100])
        header_size, bpp, self.stride, colours = h[0], h[11], h[12], h[19]
        self.width, self.height = h[4], h[5]
        if bpp != 32 or h[7] != 0:
            raise RuntimeError("unexpected framebuffer format")
        self.base = header_size + colours * 12

    def pixel(self, x, y):
        o = self.base + y * self.stride + x * 4
        b, g, r = self.map[o], self.map[o + 1], self.map[o + 2]
        return (r, g, b)

    def row(self, x, y, width):
        """The raw bytes of a run of pixels, to compare with an earlier read."""
        o = self.base + y * self.stride + x * 4
        return self.map[o:o + width * 4]

    def region_stats(self, x, y, w, h):
        """(fraction of light pixels, number of dark pixels) in a rectangle."""
        light = dark = 0
        for line in range(y, y + h):
            data = self.row(x, line, w)
            for i in range(0, len(data), 4):
                luma = (data[i] * 29 + data[i + 1] * 150 + data[i + 2] * 77) >> 8
                if luma > 200:
                    light += 1
                elif luma < 90:
                    dark += 1
        return light / float(w * h), dark

    def save_png(self, path):
        xwd = path[:-4] + ".xwd"
        with open(xwd, "wb") as f:
            f.write(self.map[:])
        if shutil.which("convert"):
            subprocess.run(["convert", "xwd:" + xwd, path], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            if os.path.exists(path):
                os.unlink(xwd)

    def close(self):
        self.map.close()


class Display:
    """Xvfb on a display number of its own, with openbox when asked.

    The server, the window manager and the tools run in a home of their own
    (env), so that none of them writes into the caller's."""

    def __init__(self, size=(1024, 768), window_manager=False, timeout=15.0):
        self.home = Home("bongeszo-x-")
        self.server = self.wm = self.x = self.framebuffer = None
        self.atoms = {}
        base = dict(isolated(os.environ), **self.home.environment())
        fbdir = os.path.join(self.home.root, "framebuffer")
        os.mkdir(fbdir)
        self.log_path = os.path.join(self.home.root, "Xvfb.log")
        try:
            # Servers that pick their number at the same moment can both take
            # one, each with a socket of its own kind (the program's processes
            # reach one, the engine's sandboxed ones the other): one at a
            # time, whichever suite or user starts it.
            fd = os.open(START_LOCK, os.O_RDONLY | os.O_CREAT, 0o644)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX)
                read, write = os.pipe()
                with open(self.log_path, "wb") as log:
                    self.server = subprocess.Popen(
                        ["Xvfb", "-displayfd", str(write), "-screen", "0",
                         "%dx%dx24" % tuple(size), "-fbdir", fbdir, "-nolisten", "tcp",
                         "-noreset", "-br",
                         # the pixels read are the screen's, not the pointer drawn over it
                         "-nocursor"],
                        pass_fds=(write,), env=base, stdout=subprocess.DEVNULL, stderr=log)
                os.close(write)
                with os.fdopen(read, "rb") as pipe:
                    self.number = self._display_number(pipe, timeout)
            finally:
                os.close(fd)
            self.name = ":%d" % self.number
            self.env = dict(base, DISPLAY=self.name)
            self.framebuffer = Framebuffer(os.path.join(fbdir, "Xvfb_screen0"))
            self.x = Connection(self.name)
            self.root = self.x.screen().root
            if window_manager:
                self._start_window_manager(timeout)
        except BaseException:
            self.close()
            raise

    def _display_number(self, pipe, timeout):
        data, end = b"", time.monotonic() + timeout
        while not data.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0:
                raise TimedOut("Xvfb named no display within %g s:\n%s" % (timeout, self._log()))
            if select.select([pipe], [], [], left)[0]:
                chunk = os.read(pipe.fileno(), 16)
                if not chunk:
                    raise RuntimeError("Xvfb ended at start (status %s):\n%s"
                                       % (self.server.wait(5), self._log()))
                data += chunk
        return int(data)

    def _log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()[-2000:]

    def _start_window_manager(self, timeout):
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check = self.atom("_NET_SUPPORTING_WM_CHECK")

        def ended():
            if self.wm.poll() is not None:
                raise RuntimeError("openbox ended at start with status %d" % self.wm.returncode)

        wait_for("the window manager", lambda: self.root.get_full_property(check, X.AnyPropertyType),
                 timeout, check=ended)

    # ------------------------------------------------------------ tools

    def run(self, *args, check=False, input=None):
        """A tool on this display; what it printed."""
        return subprocess.run([str(a) for a in args], env=self.env, capture_output=True,
                              text=True, check=check, input=input).stdout

    def xdotool(self, *args, check=False):
        return self.run("xdotool", *args, check=check)

    def pixel(self, x, y):
        return self.framebuffer.pixel(x, y)

    # ------------------------------------------------------------ windows

    def atom(self, name):
        if name not in self.atoms:
            self.atoms[name] = self.x.intern_atom(name)
        return self.atoms[name]

    def window(self, wid):
        return self.x.create_resource_object("window", int(wid))

    def title(self, wid):
        """The window's title, as the window manager shows it."""
        window = self.window(wid)
        name = window.get_full_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
        if name:
            return name.value.decode(errors="replace")
        name = window.get_wm_name()
        return name.decode(errors="replace") if isinstance(name, bytes) else name

    def _pid(self, window):
        pid = window.get_full_property(self.atom("_NET_WM_PID"), X.AnyPropertyType)
        return pid.value[0] if pid else None

    def windows(self, name=None, pid=None, visible=True):
        """Ids of the windows with that title, or of that process, in the
        order of the window tree; visible ones only unless told."""
        found, todo = [], [self.root]
        while todo:
            try:
                below = todo.pop(0).query_tree().children
            except xerror.XError:  # gone meanwhile
                continue
            for w in below:
                try:
                    if visible and w.get_attributes().map_state != X.IsViewable:
                        continue  # nor anything inside it
                    todo.append(w)
                    if name is not None and self.title(w.id) != name:
                        continue
                    if pid is not None and self._pid(w) != pid:
                        continue
                except xerror.XError:
                    continue
                found.append(w.id)
        return found

    def geometry(self, wid):
        """The window on the screen: x, y, width, height."""
        window = self.window(wid)
        size = window.get_geometry()
        at = self.root.translate_coords(window, 0, 0)
        return at.x, at.y, size.width, size.height

    def focus(self, wid):
        self.window(wid).set_input_focus(X.RevertToParent, X.CurrentTime)
        self.x.sync()

    def close_window(self, wid):
        """WM_DELETE_WINDOW, as a window manager's close button sends it."""
        window = self.window(wid)
        message = xevent.ClientMessage(
            window=window, client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(message)
        self.x.sync()

    def close(self):
        if self.x:
            self.x.close()
        if self.framebuffer:
            self.framebuffer.close()
        for process in (self.wm, self.server):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.home.remove()


class Window:
    """A top-level window, driven in the coordinates of its client area."""

    def __init__(self, display, wid):
        self.display = display
        self.id = int(wid)
        self.locate()

    def locate(self):
        """Reads where the window is now (a window manager may move it)."""
        self.x, self.y, self.width, self.height = self.display.geometry(self.id)
        return self.x, self.y, self.width, self.height

    def at(self, point):
        return self.x + point[0], self.y + point[1]

    def pixel(self, point):
        return self.display.pixel(*self.at(point))

    def click(self, point, settle=0.05, then=()):
        """Moves the pointer there, waits settle seconds, clicks; then more
        xdotool commands, say to move the pointer away."""
        x, y = self.at(point)
        self.display.xdotool("mousemove", x, y, "sleep", settle, "click", "--delay", "0", "1",
                             *then, check=True)
