"""Drives the real program under its own X server, as a person would: keys,
clicks and the pixels on the screen. Pages come from 127.0.0.1 only."""

import http.server
import os
import pwd
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ.get("BONGESZO", "bongeszo")
if os.sep in PROGRAM:
    PROGRAM = os.path.abspath(PROGRAM)  # the program runs in a folder of its own

# People run the program as an ordinary user: a harness that runs as root
# starts it as this one (scripts/setup makes it).
TEST_USER = os.environ.get("BONGESZO_TEST_USER", "bongeszo-test")

# Where the controls are, in the window's client area.
ADDRESS_BOX = (400, 20)
BUTTONS = {"Vissza": (45, 20), "Előre": (125, 20), "Frissítés": (205, 20), "OK": (609, 20)}
PANE = (300, 170)


def wait_until(predicate, timeout=15.0, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class Display:
    """An X server of our own, with a window manager when asked."""

    def __init__(self, window_manager=True, size="1024x768"):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", size + "x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wm = None
        if window_manager:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))

    def run(self, *args, check=False, input=None):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, check=check,
                                input=input)
        return result.stdout

    def xdotool(self, *args):
        return self.run("xdotool", *args)

    def windows(self, name, visible=True):
        args = ["search"] + (["--onlyvisible"] if visible else []) + ["--name", "^%s$" % name]
        return self.xdotool(*args).split()

    def pixel(self, x, y):
        data = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y),
                               "-depth", "8", "rgb:-"], env=self.env, capture_output=True).stdout
        return tuple(data[:3]) if len(data) >= 3 else None

    def close(self):
        for process in (self.wm, self.server):
            if process and process.poll() is None:
                process.terminate()
                process.wait(10)


class Server:
    """Pages on 127.0.0.1; every request is noted."""

    def __init__(self, pages):
        self.pages = dict(pages)
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                page = server.pages.get(self.path.split("?")[0])
                if callable(page):
                    page = page(self)
                    if page is None:
                        return
                if page is None:
                    self.send_error(404)
                    return
                body = page.encode() if isinstance(page, str) else page
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def count(self, path):
        return self.requests.count(path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def colour_page(rgb, body=""):
    return ("<!doctype html><html><body style='margin:0;background:rgb(%d,%d,%d)'>%s</body></html>"
            % (rgb + (body,)))


class Browser:
    """The program, started in a home of its own with nothing in it, as an
    ordinary user. `as_root` keeps root's rights when the harness has them;
    `replace` maps system files to stand-ins that the program alone sees (in a
    mount namespace of its own, and, where the harness is no root, as root of a
    user namespace of its own); `session_bus` False starts it outside any
    desktop session."""

    def __init__(self, display, *options, as_root=False, replace=(), session_bus=True):
        self.display = display
        self.root = tempfile.mkdtemp(prefix="bongeszo-e2e-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        env = dict(display.env, HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_STATE_HOME=os.path.join(self.home, ".local/state"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("XAUTHORITY", None)  # the display is ours and asks for none
        self.log_path = os.path.join(self.root, "log")
        self.log = open(self.log_path, "w")
        # A desktop session has its own bus; the program gets one as it would there.
        command = ["dbus-run-session", "--"] if session_bus else []
        command += [PROGRAM] + list(options)
        self.as_root = os.geteuid() == 0 and as_root
        if os.geteuid() == 0 and not as_root:
            try:
                user = pwd.getpwnam(TEST_USER)
            except KeyError:
                raise RuntimeError("no user %r to run the program as: run scripts/setup as root"
                                   % TEST_USER) from None
            for folder in (self.root, self.home, self.runtime):
                os.chown(folder, user.pw_uid, user.pw_gid)
            env.update(USER=user.pw_name, LOGNAME=user.pw_name)
            command = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                       "--clear-groups", "--"] + command
        if replace:
            mounts = " && ".join("mount --bind %s %s" % (shlex.quote(stand_in), shlex.quote(path))
                                 for path, stand_in in replace)
            own = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
            command = (["unshare", "--mount", "--propagation", "private"] + own +
                       ["--", "sh", "-c", mounts + ' && exec "$@"', "sh"] + command)
        # Started in its own folder, outside the home: where a print to file goes.
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=self.log,
                                        cwd=self.root, start_new_session=True)
        self.window = None

    def wait_window(self, visible=True, timeout=20):
        found = wait_until(lambda: self.display.windows("Form1", visible), timeout)
        assert found, "the window did not appear:\n" + self.output()
        self.window = found[0]
        return self.window

    def geometry(self):
        """The client area on the screen: x, y, width, height."""
        out = self.display.run("xwininfo", "-id", self.window)
        values = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def at(self, point):
        x, y, _, _ = self.geometry()
        return x + point[0], y + point[1]

    def click(self, point):
        x, y = self.at(point)
        self.display.xdotool("mousemove", str(x), str(y), "sleep", "0.05", "click", "1")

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
        """What the address box holds, read as a person would: select all, copy."""
        self.click(ADDRESS_BOX)
        self.display.xdotool("key", "ctrl+a", "ctrl+c")
        time.sleep(0.1)
        return self.display.run("xclip", "-o", "-selection", "clipboard", "-target", "UTF8_STRING")

    def pane_colour(self, point=PANE):
        return self.display.pixel(*self.at(point))

    def wait_colour(self, rgb, timeout=15):
        return wait_until(lambda: self.pane_colour() == tuple(rgb), timeout)

    def title(self):
        return self.display.xdotool("getwindowname", self.window).strip()

    def error_boxes(self):
        return self.display.windows("bongeszo")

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
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def output(self):
        self.log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def processes(self):
        """The program's process tree: pid -> command name."""
        children, names = {}, {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(entry))
            names[int(entry)] = name
        tree, todo = {}, [self.process.pid]
        while todo:
            pid = todo.pop()
            tree[pid] = names.get(pid, "?")
            todo += children.get(pid, [])
        return tree

    def pids(self, prefix):
        return [pid for pid, name in self.processes().items() if name.startswith(prefix)]

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()

    def kept_files(self):
        """Files and folders left in the home and the XDG folders, which must stay empty."""
        found = []
        for top, dirs, files in os.walk(self.home):
            found += [os.path.relpath(os.path.join(top, f), self.home) for f in dirs + files]
        return sorted(found)

    # What platform libraries leave in the runtime folder (a tmpfs emptied at
    # logout), none of it browsing data, none of it the program's to prevent:
    RUNTIME_PLATFORM_FILES = (
        ".flatpak",  # the engine's sandbox notes each sandboxed process here (bwrapinfo.json)
        "webkitgtk",  # the engine's folder for the sandbox's accessibility bus socket
        "dconf",  # GSettings' dconf backend keeps its change marker here
        "dbus-1", "at-spi",  # the session bus that the desktop (here: the test) provides
    )

    def runtime_leftovers(self):
        """Entries in the runtime folder beyond the platform's own."""
        return sorted(set(os.listdir(self.runtime)) - set(self.RUNTIME_PLATFORM_FILES))

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)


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
