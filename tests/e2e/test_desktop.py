"""The program on a desktop: what its menu entry says holds for the real
window; other programs hand it addresses (the command line, xdg-open as the
default browser); a link asked for in a new window is a run of its own, which
outlives the one it came from; drops replace the address."""

import configparser
import contextlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (PANE, PROGRAM, Browser, Display, Server, Session, SessionBus, colour_page,
                     wait_until)
import rig  # noqa: E402  (on the path that harness puts it on)
from rig.layout import ADDRESS_BOX  # noqa: E402

BLUE, GREEN, RED = (0, 0, 200), (0, 200, 0), (200, 0, 0)
# The whole pane is the link, so a click anywhere on it is a click on the link.
LINKED = "<a href='/green' style='display:block;height:100vh'>&nbsp;</a>"

ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                     "hu.bongeszo.Bongeszo.desktop.in")


def setUpModule():
    global display, server
    display = Session.display = Display()
    server = Server({
        "/link": colour_page(BLUE, LINKED),
        "/green": colour_page(GREEN),
        "/red": colour_page(RED),
        "/blank": colour_page(BLUE, LINKED.replace("<a ", "<a target='_blank' ")),
        "/opens": colour_page(BLUE, "<div onclick=\"window.open('/green')\" "
                                    "style='height:100vh'>&nbsp;</div>"),
        # Asks before it is left, once something was typed into it.
        "/leave": colour_page(RED, "<input style='margin:20px'><script>onbeforeunload="
                                   "function(e){e.preventDefault();e.returnValue=''}</script>"),
        # A link along the top of the pane, and room below it to drop on.
        "/drag": colour_page(BLUE, "<a href='/green' style='display:block;height:40px;"
                                   "font:30px sans-serif;color:yellow'>a link</a>"),
    })
    # An address as text, on a line of its own, to be selected and dragged.
    server.pages["/words"] = colour_page(
        BLUE, "<p id=a style='margin:0;font:24px sans-serif;color:yellow'>127.0.0.1:%d/red</p>"
        % server.port)


def tearDownModule():
    server.close()
    display.close()


def runs(browser):
    """The runs of the program that `browser` started, itself among them:
    pid -> the arguments after the program's name. A run started from it has
    left its process tree but keeps its environment."""
    found = {}
    for pid in rig.procs.with_marker(browser.program.marker):
        try:
            exe = os.path.basename(os.readlink("/proc/%d/exe" % pid))
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")[:-1]
            with open("/proc/%d/stat" % pid) as f:
                zombie = f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            continue
        if exe == os.path.basename(PROGRAM) and not zombie:
            found[pid] = [a.decode(errors="replace") for a in args[1:]]
    return found


def new_runs(browser):
    own = browser.program.pid()
    return {pid: args for pid, args in runs(browser).items() if pid != own}


def windows_of(pid):
    """The program's windows that this run shows."""
    return rig.Display.windows(display, name="Form1", pid=pid)


def end(pid):
    """Ends a run that this test started, and waits until it has gone."""
    try:
        os.kill(pid, signal.SIGTERM)
    except OSError:
        return
    wait_until(lambda: not rig.procs.alive(pid), 10)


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


class NewWindows(unittest.TestCase):
    """Each way a person asks for a new window starts a run of its own with
    the address, as the command line does; it outlives the window it came from."""

    @classmethod
    def setUpClass(cls):
        cls.bus = SessionBus(display)

    @classmethod
    def tearDownClass(cls):
        cls.bus.close()

    @contextlib.contextmanager
    def started(self, *args):
        """A run with `args`; at the end it and every run it started are ended."""
        b = Browser(display, *args, env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        try:
            b.wait_window()
            yield b
        finally:
            b.cleanup()

    def menu_new_window(self, b):
        x, y = b.at(PANE)
        display.xdotool("mousemove", str(x), str(y), "sleep", "0.1", "click", "3")
        time.sleep(1.0)
        # Open Link, Open Link in New Window, Download Linked File, Copy Link Address.
        display.xdotool("key", "Down", "Down", "Return")

    def test_each_way_starts_a_run_of_its_own_that_outlives_this_one(self):
        click = lambda *keys: lambda b: display.xdotool(
            "mousemove", *map(str, b.at(PANE)), "sleep", "0.1", *keys)
        ways = [
            ("middle click", click("click", "2"), ["--", server.url("/green")]),
            ("Ctrl+click", click("keydown", "ctrl", "click", "1", "keyup", "ctrl"),
             ["--", server.url("/green")]),
            ("the menu", self.menu_new_window, ["--", server.url("/green")]),
            ("Ctrl+N", lambda b: display.xdotool("key", "ctrl+n"), []),
        ]
        for way, act, wanted in ways:
            with self.subTest(way=way), self.started(server.url("/link")) as b:
                self.assertTrue(b.wait_colour(BLUE))
                greens = server.count("/green")
                display.xdotool("windowactivate", "--sync", b.window)
                act(b)
                started = wait_until(lambda: new_runs(b), 15)
                self.assertTrue(started, "no new run started:\n" + b.output())
                self.assertEqual(list(started.values()), [wanted])
                (pid,) = started
                self.assertTrue(wait_until(lambda: windows_of(pid), 20))
                if wanted:
                    self.assertTrue(wait_until(lambda: server.count("/green") == greens + 1, 15))
                # Loaded once, by the new run: the window it came from stays on its page.
                time.sleep(0.5)
                self.assertEqual(server.count("/green"), greens + (1 if wanted else 0))
                self.assertEqual(b.close_window(), 0)
                time.sleep(1.0)
                self.assertTrue(rig.procs.alive(pid), "the new run ended with the first")
                self.assertEqual(len(windows_of(pid)), 1)
                end(pid)

    def test_a_new_window_shares_no_cookies_with_the_one_it_came_from(self):
        seen = []

        def cookie(handler):
            body = colour_page(BLUE, LINKED.replace("/green", "/seen")).encode()
            handler.send_response(200)
            handler.send_header("Content-Type", "text/html")
            handler.send_header("Set-Cookie", "visit=1; Path=/")
            handler.send_header("Content-Length", str(len(body)))
            handler.end_headers()
            handler.wfile.write(body)

        def record(handler):
            seen.append(handler.headers.get("Cookie"))
            return colour_page(GREEN)

        server.pages.update({"/cookie": cookie, "/seen": record})
        with self.started(server.url("/cookie")) as b:
            self.assertTrue(b.wait_colour(BLUE))
            display.xdotool("mousemove", *map(str, b.at(PANE)), "sleep", "0.1", "click", "2")
            self.assertTrue(wait_until(lambda: len(seen) == 1, 20), "the new window asked nothing")
            # The window it came from has the cookie, and sends it.
            display.xdotool("windowactivate", "--sync", b.window)
            b.click(PANE)
            self.assertTrue(wait_until(lambda: len(seen) == 2, 20))
            self.assertEqual(seen, [None, "visit=1"])

    def test_what_a_page_opens_by_itself_stays_in_the_pane(self):
        for path in ("/blank", "/opens"):
            with self.subTest(path=path), self.started(server.url(path)) as b:
                self.assertTrue(b.wait_colour(BLUE))
                b.click(PANE)
                self.assertTrue(b.wait_colour(GREEN), path)
                time.sleep(1.0)
                self.assertEqual(new_runs(b), {})

    def test_each_address_after_the_first_gets_a_window_of_its_own(self):
        with self.started(server.url("/green"), server.url("/red"), server.url("/link")) as b:
            started = wait_until(lambda: len(new_runs(b)) == 2 and new_runs(b), 15)
            self.assertTrue(started, new_runs(b))
            self.assertEqual(sorted(started.values()),
                             [["--", server.url("/link")], ["--", server.url("/red")]])
            for pid in started:
                self.assertTrue(wait_until(lambda: windows_of(pid), 20))
            # The others open over it, at the same place: this one is raised to be read.
            display.xdotool("windowactivate", "--sync", b.window)
            time.sleep(0.5)
            self.assertTrue(b.wait_colour(GREEN))
            self.assertEqual(b.address_box(), server.url("/green"))


# Where the drag begins (on the link or the words) and a place on the page
# away from them, in the client area.
ON_TOP, LOW_IN_PANE = (40, 60), (300, 220)


class Drops(Session):
    """A drop replaces what the address box holds and is opened, as though typed."""

    @classmethod
    def setUpClass(cls):
        cls.browser = Browser(display)
        cls.browser.wait_window()

    def drag(self, start, end):
        b = self.browser
        (x0, y0), (x1, y1) = b.at(start), b.at(end)
        # Held, then moved in steps, as a hand does, so the toolkit sees a drag begin.
        display.xdotool("mousemove", str(x0), str(y0), "sleep", "0.2", "mousedown", "1",
                        "sleep", "0.3", "mousemove", str(x0 + 12), str(y0 + 12), "sleep", "0.3",
                        "mousemove", str((x0 + x1) // 2), str((y0 + y1) // 2), "sleep", "0.3",
                        "mousemove", str(x1), str(y1), "sleep", "0.3",
                        "mousemove", str(x1 + 2), str(y1), "sleep", "0.5", "mouseup", "1")

    def open(self, path):
        b = self.browser
        b.type_address(server.url(path))
        self.assertTrue(b.wait_colour(BLUE), path)
        time.sleep(0.5)

    def test_a_link_dropped_on_the_box_or_the_page(self):
        b = self.browser
        for target in (ADDRESS_BOX, LOW_IN_PANE):
            with self.subTest(target=target):
                self.open("/drag")
                greens = server.count("/green")
                self.drag(ON_TOP, target)
                self.assertTrue(b.wait_colour(GREEN), target)
                self.assertEqual(server.count("/green"), greens + 1)
                # In place of the old text, not pasted into it.
                self.assertEqual(b.address_box(), server.url("/green"))

    def test_a_file_from_another_program_dropped_on_the_page_or_the_box(self):
        b = self.browser
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "dropped page.html")
            with open(page, "w") as f:
                f.write(colour_page(RED))
            os.chmod(folder, 0o755)
            source = subprocess.Popen(
                ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                  "drag_source.py"), page],
                env=dict(display.env, DISPLAY=display.name), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            try:
                found = wait_until(lambda: rig.Display.windows(display, name="Drag source"), 15)
                self.assertTrue(found, "the drag source did not start")
                where = rig.Window(display, found[0])
                for target in (LOW_IN_PANE, ADDRESS_BOX):
                    with self.subTest(target=target):
                        self.open("/drag")
                        x0, y0 = where.at((40, 30))
                        x1, y1 = b.at(target)
                        display.xdotool(
                            "mousemove", str(x0), str(y0), "sleep", "0.2", "mousedown", "1",
                            "sleep", "0.3", "mousemove", str(x0 - 12), str(y0 - 12), "sleep",
                            "0.3", "mousemove", str(x1), str(y1), "sleep", "0.3", "mousemove",
                            str(x1 + 2), str(y1), "sleep", "0.5", "mouseup", "1")
                        self.assertTrue(b.wait_colour(RED), target)
                        self.assertEqual(b.address_box(), "file://" + folder + "/dropped%20page.html")
            finally:
                source.terminate()
                source.wait(10)

    def test_an_address_as_text_dropped_on_the_box(self):
        b = self.browser
        self.open("/words")
        x, y = b.at(ON_TOP)
        display.xdotool("mousemove", str(x), str(y), "click", "--repeat", "3", "1")
        # Past the time of a double click, so the press that drags is no fourth click.
        time.sleep(1.0)
        self.drag(ON_TOP, ADDRESS_BOX)
        self.assertTrue(b.wait_colour(RED))
        self.assertEqual(b.address_box(), "127.0.0.1:%d/red" % server.port)


class Closing(unittest.TestCase):
    """Ctrl+W and Ctrl+Q close the window as its close button does, and a
    page's "leave this page?" is asked first."""

    def test_the_keys_close_and_a_page_may_ask_first(self):
        for key in ("ctrl+w", "ctrl+q", "alt+F4"):
            with self.subTest(key=key):
                b = Browser(display, server.url("/green"))
                try:
                    b.wait_window()
                    self.assertTrue(b.wait_colour(GREEN))
                    display.xdotool("windowactivate", "--sync", b.window, "key", key)
                    self.assertEqual(b.wait_exit(), 0)
                finally:
                    b.cleanup()
        b = Browser(display, server.url("/leave"))
        try:
            b.wait_window()
            self.assertTrue(b.wait_colour(RED))
            b.click((60, 70))  # the field
            time.sleep(0.5)
            display.xdotool("type", "typed words")
            for key in ("ctrl+w", "ctrl+q"):
                with self.subTest(asked_by=key):
                    display.xdotool("windowactivate", "--sync", b.window, "key", key)
                    # The engine draws the question over the page: Stay keeps the window.
                    self.assertTrue(wait_until(lambda: b.pane_colour() != RED, 10),
                                    "no question before closing")
                    display.xdotool("key", "Escape")
                    self.assertTrue(b.wait_colour(RED))
                    time.sleep(0.5)
                    self.assertTrue(b.alive())
            # Leave, the default button: the window closes.
            display.xdotool("windowactivate", "--sync", b.window, "key", "ctrl+w")
            self.assertTrue(wait_until(lambda: b.pane_colour() != RED, 10))
            display.xdotool("key", "Return")
            self.assertEqual(b.wait_exit(), 0)
        finally:
            b.cleanup()


class BadInput(unittest.TestCase):
    """An address on the command line that is of no use: the person hears why
    and the window goes on, with the address in its box as given."""

    def test_addresses_that_cannot_be_opened(self):
        missing = "/nonexistent/bongeszo-missing.html"
        cases = [
            # (what, the argument, an error box, what the box shows, words on the pane)
            ("cannot be read", "http://[::1", True, "http://[::1", None),
            ("a missing file", missing, False, missing, ["not found", missing]),
            # Not UTF-8: shown as GLib shows such a name, and not opened.
            ("not valid text", b"a\xff\xfe.html", True, "a\ufffd\ufffd.html", None),
        ]
        for what, arg, box, shown, words in cases:
            with self.subTest(what):
                b = Browser(display, arg)
                try:
                    b.wait_window()
                    if box:
                        self.assertEqual(b.answer_boxes(), 1, b.output())
                    else:
                        self.assertTrue(b.no_box_appears(1.0))
                    if words:
                        text = wait_until(lambda: (lambda t: t if all(w in t for w in words)
                                                   else None)(page_text(b)), 15)
                        self.assertTrue(text, page_text(b))
                    self.assertEqual(b.address_box(), shown)
                    # The window goes on.
                    b.type_address(server.url("/green"))
                    self.assertTrue(b.wait_colour(GREEN))
                    self.assertEqual(b.error_boxes(), [])
                finally:
                    b.cleanup()


def page_text(browser):
    """What the pane shows, copied as a person would: click, select all, copy."""
    browser.click(PANE)
    display.xdotool("key", "ctrl+a", "ctrl+c")
    time.sleep(0.2)
    return " ".join(display.run("xclip", "-o", "-selection", "clipboard").split())


class DefaultBrowser(unittest.TestCase):
    """Made the default browser in a home of its own, with its entry as
    installed, the program is what xdg-open starts for a web address."""

    ENTRY = "hu.bongeszo.Bongeszo.desktop"

    def test_xdg_open_opens_the_page_in_the_program(self):
        # The scratch install the suite runs from (tests/install/as-user.sh),
        # else one made here from the build tree.
        prefix, build = os.environ.get("BONGESZO_PREFIX"), os.environ.get("BONGESZO_BUILD")
        if not (prefix or build) or not shutil.which("xdg-open") or not shutil.which("xdg-settings"):
            self.skipTest("needs an installed program or the build tree, and xdg-utils")
        home = rig.Home("bongeszo-xdg-")
        self.addCleanup(home.remove)
        if not prefix:
            prefix = os.path.join(home.root, "prefix")
            installed = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                                       capture_output=True, text=True)
            self.assertEqual(installed.returncode, 0, installed.stderr)
        bus = SessionBus(display)
        self.addCleanup(bus.close)
        marker = "BONGESZO_XDG_TEST=%d" % os.getpid()
        env = rig.xserver.isolated(display.env)
        for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER", "KDE_FULL_SESSION",
                     "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"):
            env.pop(name, None)
        env.update(home.environment(), DISPLAY=display.name, DBUS_SESSION_BUS_ADDRESS=bus.address,
                   # What is installed here comes first; the system's data (the
                   # toolkit's settings) after it.
                   PATH=os.path.join(prefix, "bin") + ":/usr/bin:/bin",
                   XDG_DATA_DIRS=os.path.join(prefix, "share") + ":/usr/share")
        env.update([marker.split("=", 1)])
        wrapper = []
        if os.geteuid() == 0:
            import pwd
            from harness import TEST_USER
            user = pwd.getpwnam(TEST_USER)
            home.give_to(user.pw_uid, user.pw_gid)
            env.update(USER=user.pw_name, LOGNAME=user.pw_name)
            wrapper = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                       "--clear-groups", "--"]
        run = lambda *args: subprocess.run(wrapper + list(args), env=env, capture_output=True,
                                           text=True, timeout=60)
        made = run("xdg-settings", "set", "default-web-browser", self.ENTRY)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertEqual(run("xdg-settings", "check", "default-web-browser", self.ENTRY)
                         .stdout.strip(), "yes")
        self.assertEqual(run("xdg-mime", "query", "default", "x-scheme-handler/https")
                         .stdout.strip(), self.ENTRY)

        greens = server.count("/green")
        # xdg-open waits for the browser it starts here, as it does outside a desktop.
        log = open(os.path.join(home.root, "log"), "w+")
        self.addCleanup(log.close)
        opener = subprocess.Popen(wrapper + ["xdg-open", server.url("/green")], env=env,
                                  stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: opener.poll() is not None or opener.kill() or opener.wait())

        def started():
            for pid in rig.procs.with_marker(marker):
                try:
                    exe = os.readlink("/proc/%d/exe" % pid)
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        args = f.read().split(b"\0")[:-1]
                except OSError:
                    continue
                if exe == os.path.join(prefix, "bin", "bongeszo"):
                    return pid, [a.decode() for a in args[1:]]
            return None

        found = wait_until(started, 20)
        log.seek(0)
        self.assertTrue(found, "xdg-open started no bongeszo:\n" + log.read())
        pid, args = found
        self.addCleanup(end, pid)
        self.assertEqual(args, [server.url("/green")])
        windows = wait_until(lambda: windows_of(pid), 20)
        self.assertTrue(windows)
        self.assertTrue(wait_until(lambda: server.count("/green") == greens + 1, 15))
        window = rig.Window(display, windows[0])
        window.locate()
        self.assertTrue(wait_until(lambda: window.pixel(PANE) == GREEN, 15))
        end(pid)
        opener.wait(10)


if __name__ == "__main__":
    unittest.main()
