"""Start-up, Enter-to-paint, CPU and memory of one launch, watched from outside.

The programs measured the same way: the browser ("program"), the bare engine
in the same window layout ("floor", bongeszo-floor), the same window with its
address box alone ("plain", bongeszo-plain: how fast a GTK window can start
at all; it takes the launch and idle-memory figures only), and as peers,
where they are installed, Chromium ("chromium") and GNOME Web ("epiphany"),
each with a fresh profile in its fresh home; a peer is driven as a person
drives it (Ctrl+L, the address, Return), and where its page area lies is
found from the first page's colour. Under root the peers run as the
ordinary user bongeszo-test (scripts/setup makes it), so that their own
sandboxes work as they do for people, and the whole benchmark runs in a
network namespace of its own with only loopback in it (run_bench.py), so
that nothing a peer starts by itself (updates, safe browsing) leaves the
machine; without root the peers are left out.

Everything is observed from outside the process: the pixels of a private
Xvfb started for each run (its framebuffer is an mmap'ed XWD file, read
directly, polled every 5 ms), its windows through python3-xlib, and /proc for
the process tree, its memory and its CPU time. Pages come from an HTTP
server on 127.0.0.1 inside the benchmark (pages.py says which).

Each run: a fresh Xvfb, fresh empty HOME and XDG_* dirs (XDG_RUNTIME_DIR
0700), the binary under dbus-run-session, no arguments. Rounds interleave
program, floor, plain, peers, program, floor...; one short unrecorded run of
each comes first so that none pays alone for a cold page cache. Each round
also launches each binary once with the first page's address on its
command line (see address_launch).

What is measured for each run (monotonic clock, ms unless said; "exec" is
the spawn of dbus-run-session, which starts the binary some 15-20 ms later,
as the report's launch table shows):
  launch_mapped   exec -> the program's top-level window is viewable (a
                  window of its pid, at least 300x200); there is no window
                  manager, so the harness then gives it the input focus
  launch_drawn    exec -> the address box is drawn (its area turns light)
  launch_typing   exec -> a probe typed into the box shows up in its pixels:
                  as soon as the box is drawn it is clicked and "WWWWWW"
                  typed; done when enough new dark pixels appear
  address_launch  exec of `BINARY ADDRESS` -> the pane shows that page's
                  colour (the plain window: its box drawn); a program that
                  takes no address on its command line is left out, noted
  first_enter     Return -> the pane shows the first page's colour at all
                  of a few points well inside it
  idle_cpu        CPU of the process tree, ms per second, over some seconds
                  with the first page shown and nothing happening, from
                  the moment it came: the address box's cursor still
                  blinks (the toolkit stops it 10 s after the last key)
                  and a page's process may collect its garbage once
  rest_cpu        the same over as many seconds, from --rest-after seconds
                  after a small page was typed at the end of the run: a
                  browser left open on a page (at the end, since the pages'
                  process holds more after the navigations that follow a
                  longer rest)
  enter_small     Return -> the same for a second small page
  enter_big       Return -> the same for the ~1 MB page
  nav_median/p95  Return -> paint over the N navigations (small pages in turn)
  docs_*_paint    Return -> the first paint of a page of the documentation
                  (from a solid page: its colour gone at every point and the
                  pane no longer one colour); docs_index is the library's
                  index, docs_long its longest page (contents.html, 2.5 MB)
  docs_*_stable   Return -> the last change of the pane's pixels (rows every
                  8 px) before they stayed the same for 1 s
  docs_*_cpu      CPU seconds of the process tree from Return to stable
  docs_scroll_cpu CPU seconds of the tree while the longest page of the
                  documentation scrolls as scroll_cpu says
  article         Return -> all 30 images of the article show their colour
                  at their centres (they fill the first screen; text follows)
  scroll_cpu      CPU seconds (user + system) of the process tree while the
                  wheel turns 60 steps down the long page, one step every
                  50 ms with the pointer over the pane, and 1 s after
  animation_cpu   CPU of the process tree in % of one core while a box
                  slides to and fro by a CSS animation (a transform), over
                  a few seconds after it has run for one
  animation_fps   the frames of that animation that reach the screen per
                  second: how often a row of pixels across the box changes
  mem_*           PSS of the program and all its descendants, summed, from
                  /proc/PID/smaps_rollup: 1 s after the probe showed, 1 s
                  after the first page, 1 s after the N navigations;
                  *_anon is its anonymous part (Pss_Anon): the file-backed
                  rest shrinks whenever the kernel drops cold file pages, so
                  the anonymous part is the steadier number to compare;
                  *_program, *_web, *_network: PSS of the program's own
                  process, of its web processes and of its network process
  walk_*          in the first round only: pages of the documentation typed
                  one after another (each waited for until the pane changes),
                  PSS of the tree before the first, the highest seen (every
                  10 pages) and after the last; walk_seconds how long it took
The article, the scrolling, the animation, the documents and the pages
typed one after another come after the N navigations and their memory
figure, in that order, so that they change none of the earlier figures.
Before each run the files that earlier runs had mapped (libraries, data,
fonts) are read once, so every launch finds them in the page cache alike
(--cold leaves the cache as the machine has it).
An address is typed as ctrl+a then the URL, 30 ms before Return; the clock
starts just before xdotool is spawned to press Return (a few ms of it are
xdotool's). Paints land on frames, so small times move in ~16 ms steps.
Then the window gets WM_DELETE_WINDOW (what a window manager sends on
close); the exit status must be 0 within 15 s (a peer's is only noted).
Where a figure's definition needs the form's layout (the probe, the box),
a peer has no such figure.
"""

import os
import pwd
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import rig  # noqa: E402
from rig import layout, procs  # noqa: E402
from pages import (BOX, DOCS_INDEX, DOCS_LONG, IMAGE_GRAIN, IMAGES, LONG_TOP, NAV_CYCLE,  # noqa: E402
                   docs_walk, image_centre, image_colour)

POLL = 0.005
SCREEN = (800, 600)
PARK = (SCREEN[0] - 5, SCREEN[1] - 5)  # pointer rests outside the window
PROBE = "WWWWWW"
PROBE_DARK_PIXELS = 60
LAUNCH_TIMEOUT = 30.0
PAINT_TIMEOUT = 20.0
SETTLE = 1.0
BEFORE_RETURN = 0.03  # lets the typed address reach the box before Return
WHEEL_STEPS, WHEEL_DELAY_MS = 60, 50
MAIN = "main process"  # the binary itself, whatever it is called


def now():
    return time.monotonic()


# ---------------------------------------------------------------- the launch's processes

class Tracer(threading.Thread):
    """Notes when each process of the tree first shows up."""

    def __init__(self, root):
        super().__init__(daemon=True)
        self.root = root
        self.first_seen = []  # (time, pid, label)
        self.known = set()
        self.running = True

    def run(self):
        while self.running:
            for p in procs.tree(self.root):
                if p not in self.known:
                    self.known.add(p)
                    name = MAIN if p == self.root else procs.label(p)
                    if name:
                        self.first_seen.append((now(), p, name))
            time.sleep(POLL)

    def stop(self):
        self.running = False
        self.join()

    def first(self, name, after):
        return next((t for t, _, n in self.first_seen if n == name and t >= after), None)


def by_kind(parts):
    """A breakdown by label summed into the program, web, network and other."""
    out = {"program": 0.0, "web": 0.0, "network": 0.0, "other": 0.0}
    for name, value in parts.items():
        out["program" if name == MAIN else procs.kind(name)] += value
    return out


# ---------------------------------------------------------------- the peers

OWN = ("program", "floor", "plain")
PEERS = {
    # the browser itself, not Debian's wrapper script, so that the window's
    # pid is the one started
    "chromium": ("/usr/lib/chromium/chromium",
                 ["--no-first-run", "--no-default-browser-check", "--password-store=basic",
                  "--window-position=0,0", "--window-size=%d,%d" % SCREEN]),
    "epiphany": ("/usr/bin/epiphany", []),
}
PEER_USER = "bongeszo-test"
STABLE = 1.0  # a page is stable once its pixels stay the same this long
DOCS_TIMEOUT = 40.0


def installed_peers():
    return [name for name, (binary, _) in PEERS.items() if os.access(binary, os.X_OK)]


def takes_address(binary):
    """Whether a program opens an address given on its command line, as its
    --help says."""
    try:
        text = subprocess.run([binary, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, timeout=10, text=True,
                              env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                   "LANG": "C.UTF-8"}).stdout
    except (OSError, subprocess.SubprocessError):
        return False
    return any("ADDRESS" in line or "URI" in line or "URL" in line
               for line in text.splitlines() if "sage" in line or line.strip().startswith(
                   os.path.basename(binary)))


class RunFailed(Exception):
    pass


class Run:
    """One launch of one binary, measured; execute() gives its result. With
    address set, the launch is given the first page's address and measured
    until that page shows, and nothing more."""

    def __init__(self, options, server, pages, role, binary, round_no, workdir, logdir,
                 navigations, hot_files, address=False, walk=0, docs=None):
        self.options = options
        self.server, self.pages = server, pages
        self.role = role
        self.peer = role not in OWN
        self.binary = os.path.realpath(binary)
        self.round = round_no
        self.workdir, self.logdir = workdir, logdir
        self.navigations = navigations
        self.hot_files = hot_files
        self.address = address
        self.walk = walk
        self.docs = docs
        # where the page area is in the client area: the form's pane, or for
        # a peer somewhere below its toolbars until the first page shows it
        self.pane = layout.PANE_RECT if not self.peer else layout.Rect(10, 150, 700, 380)
        self.result = {"role": role, "round": round_no, "binary": self.binary, "ok": False,
                       "error": None}
        if address:
            self.result["mode"] = "address"

    def xdo(self, *cmd):
        self.display.xdotool(*cmd, check=True)

    def check_alive(self):
        if not self.program.alive():
            raise RunFailed("exited early with status %d" % self.program.process.returncode)

    def wait_for(self, what, timeout, test):
        try:
            return rig.wait_for(what, test, timeout, POLL, check=self.check_alive)
        except rig.TimedOut as e:
            raise RunFailed(str(e))

    def find_window(self):
        best = None
        for wid in self.display.windows(pid=self.pid):
            x, y, w, h = self.display.geometry(wid)
            if w >= 300 and h >= 200 and (best is None or w * h > best[3] * best[4]):
                best = (wid, x, y, w, h)
        return best

    def at(self, point):
        """A point of the form's pane, in this window's page area."""
        x = point[0] - layout.PANE_RECT.x + self.pane.x
        y = point[1] - layout.PANE_RECT.y + self.pane.y
        return (min(max(x, 0), SCREEN[0] - 1 - self.ox), min(max(y, 0), SCREEN[1] - 1 - self.oy))

    def shows(self, rgb, points):
        for p in points:
            px, py = self.at(p)
            got = self.display.pixel(self.ox + px, self.oy + py)
            if any(abs(a - b) > 8 for a, b in zip(got, rgb)):
                return False
        return True

    def pane_rows(self):
        """Rows every 8 px across the page area, clear of a scroll bar."""
        p = self.pane
        width = max(10, min(p.width - 30, SCREEN[0] - self.ox - p.x - 30))
        bottom = min(p.y + p.height, SCREEN[1] - self.oy) - 10
        fb = self.display.framebuffer
        return [bytes(fb.row(self.ox + p.x + 8, self.oy + y, width))
                for y in range(p.y + 8, bottom, 8)]

    def find_pane(self, rgb):
        """A peer's page area: where the first page's colour is."""
        def match(x, y):
            got = self.display.pixel(self.ox + x, self.oy + y)
            return all(abs(a - b) <= 8 for a, b in zip(got, rgb))
        w = min(self.width, SCREEN[0] - self.ox)
        h = min(self.height, SCREEN[1] - self.oy)
        cx = w // 2
        top = next((y for y in range(h) if match(cx, y)), None)
        if top is None:
            raise RunFailed("the first page's colour is nowhere in the window")
        mid = min(top + 100, h - 1)
        left = next((x for x in range(w) if match(x, mid)), 0)
        right = next((x for x in range(w - 1, 0, -1) if match(x, mid)), w - 1)
        bottom = next((y for y in range(h - 1, top, -1) if match(cx, y)), h - 1)
        self.pane = layout.Rect(left, top, right - left + 1, bottom - top + 1)
        self.result["pane"] = list(self.pane)

    def article_painted(self):
        # the grain adds up to IMAGE_GRAIN levels: on the screen, half of it
        half = IMAGE_GRAIN // 2
        return all(self.shows(tuple(c + half for c in image_colour(i)), [image_centre(i)])
                   for i in range(IMAGES))

    def type_address(self, url):
        if self.peer:
            # a busy peer may drop keys typed at once into its address bar
            self.xdo("key", "--delay", "0", "ctrl+l")
            time.sleep(0.2)
            self.xdo("type", "--delay", "0", url)
            time.sleep(0.1)
        else:
            self.xdo("key", "--delay", "0", "ctrl+a", "type", "--delay", "0", url)
        time.sleep(BEFORE_RETURN)

    def navigate(self, path, painted=None):
        """Types an address into the box, presses Return; ms until it is painted."""
        page = self.pages[path]
        self.type_address(self.server.url(path))
        t = now()
        self.xdo("key", "--delay", "0", "Return")
        done, _ = self.wait_for("paint of " + path, PAINT_TIMEOUT,
                                painted or (lambda: self.shows(page.rgb, page.points)))
        return t, (done - t) * 1000.0

    def memory(self, key):
        time.sleep(SETTLE)
        self.check_alive()
        total, anon, parts = procs.memory(self.pid, MAIN)
        r = self.result
        r[key], r[key + "_anon"], r[key + "_parts"] = total, anon, parts
        for kind, value in by_kind(parts).items():
            r["%s_%s" % (key, kind)] = value

    def label(self, pid):
        if pid == self.pid:
            return "program"
        name = procs.label(pid) or "?"
        if self.peer and procs.kind(name) == "other":
            # a peer's own helpers (renderers, zygotes) are its web processes
            return "web"
        return procs.kind(name)

    def cpu_over(self, key, work):
        """CPU seconds the tree spends while work() runs; by kind in key_parts."""
        before = procs.cpu_seconds(self.pid)
        t = now()
        work()
        after = procs.cpu_seconds(self.pid)
        used = {pid: after[pid] - before.get(pid, 0.0) for pid in after}
        parts = {"program": 0.0, "web": 0.0, "network": 0.0, "other": 0.0}
        for pid, seconds in used.items():
            parts[self.label(pid)] += seconds
        self.result[key + "_parts"] = parts
        return sum(used.values()), now() - t

    def execute(self):
        r = self.result
        self.display = rig.Display(SCREEN)
        home = rig.Home("home-", self.workdir)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
        self.program = None
        self.tracer = None
        try:
            self.xdo("mousemove", *PARK)
            if self.options.warm_cache:
                procs.read_into_cache(self.hot_files | {self.binary})
            args, wrapper = [], []
            if self.peer:
                args = list(PEERS[self.role][1])
                if os.geteuid() == 0:
                    user = pwd.getpwnam(PEER_USER)
                    home.give_to(user.pw_uid, user.pw_gid)
                    wrapper = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                               "--init-groups", "--"]
            if self.address:
                args.append(self.server.url("/a"))
            self.program = rig.Program(self.binary, args, self.display, home,
                                       os.path.join(self.logdir, "%s-%d%s.log" % (
                                           self.role, self.round, "-address" if self.address else "")),
                                       environment=env, wrapper=wrapper)
            if self.address:
                self.address_launch(self.program.started)
            else:
                self.body(self.program.started)
            r["ok"] = True
        except (RunFailed, rig.TimedOut, RuntimeError, OSError, KeyError) as e:
            r["error"] = str(e)
            try:
                shot = os.path.join(self.logdir, "%s-%d-failed.png" % (self.role, self.round))
                self.display.framebuffer.save_png(shot)
                r["screenshot"] = shot
            except Exception:
                pass
        except Exception as e:  # the subprocess module's, say: still a failed run, not a crash
            r["error"] = "%s: %s" % (type(e).__name__, e)
        finally:
            if self.tracer:
                self.tracer.stop()
            if self.program:
                left = self.program.stop(5)
                if left:
                    r["left_behind"] = left
            self.display.close()
            home.remove()
        return r

    def body(self, t0):
        self.launch(t0)
        if self.role != "plain":
            self.pages_and_memory(t0)
            self.article_scroll_animation()
            if self.docs:
                self.documents()
                if self.walk:
                    self.walk_documents()
            self.rest()
        self.close()

    def mapped(self, t0):
        try:
            self.pid = self.program.pid(LAUNCH_TIMEOUT, POLL)
        except RuntimeError as e:
            raise RunFailed(str(e))
        t_map, win = self.wait_for("window", LAUNCH_TIMEOUT, self.find_window)
        self.wid, self.ox, self.oy, self.width, self.height = win
        self.result["window"] = {"x": self.ox, "y": self.oy, "width": self.width,
                                 "height": self.height}
        # no window manager here: give the window the keyboard as one would
        self.display.focus(self.wid)
        return t_map

    def address_launch(self, t0):
        r = self.result
        self.mapped(t0)
        if self.role == "plain":
            area = layout.ADDRESS_RECT.inset(3)
            box = (self.ox + area.x, self.oy + area.y, area.width, area.height)
            t, _ = self.wait_for("address box drawn", LAUNCH_TIMEOUT,
                                 lambda: self.display.framebuffer.region_stats(*box)[0] > 0.6)
        else:
            page = self.pages["/a"]
            low = min(self.height, SCREEN[1] - self.oy) - 40
            points = page.points if not self.peer else [(self.width // 2, low)]
            if self.peer:
                self.pane = layout.PANE_RECT  # the points are the window's own here
            t, _ = self.wait_for("paint of the address given", LAUNCH_TIMEOUT,
                                 lambda: self.shows(page.rgb, points))
        r["address_launch"] = (t - t0) * 1000.0
        self.close()

    def launch(self, t0):
        r = self.result
        t_map = self.mapped(t0)
        self.tracer = Tracer(self.pid)
        self.tracer.start()
        r["launch_mapped"] = (t_map - t0) * 1000.0
        if self.peer:
            time.sleep(0.5)  # its address bar takes the keys once it is up
            self.memory("mem_start")
            return

        area = layout.ADDRESS_RECT.inset(3)
        box = (self.ox + area.x, self.oy + area.y, area.width, area.height)
        stats = self.display.framebuffer.region_stats
        t_drawn, _ = self.wait_for("address box drawn", LAUNCH_TIMEOUT,
                                   lambda: stats(*box)[0] > 0.6)
        r["launch_drawn"] = (t_drawn - t0) * 1000.0
        baseline = stats(*box)[1]
        window = rig.Window(self.display, self.wid)
        window.click(layout.ADDRESS_BOX, settle=0, then=("mousemove",) + PARK)
        self.xdo("type", "--delay", "0", PROBE)
        r["probe_sent"] = (now() - t0) * 1000.0
        t_typed, _ = self.wait_for("typed probe", LAUNCH_TIMEOUT,
                                   lambda: stats(*box)[1] >= baseline + PROBE_DARK_PIXELS)
        r["launch_typing"] = (t_typed - t0) * 1000.0
        r["probe_dark_pixels"] = [baseline, stats(*box)[1]]
        self.memory("mem_start")

    def pages_and_memory(self, t0):
        r = self.result
        if self.peer:
            # until its page area is known, a point low in the middle of the window
            page = self.pages["/a"]
            self.pane = layout.PANE_RECT
            low = [(self.width // 2, min(self.height, SCREEN[1] - self.oy) - 40)]
            t_ret, r["first_enter"] = self.navigate("/a", painted=lambda: self.shows(page.rgb, low))
            time.sleep(0.3)
            self.find_pane(page.rgb)
        else:
            t_ret, r["first_enter"] = self.navigate("/a")
        t_req = self.server.first_request_after("/a", t_ret)
        trace = {"paint": r["first_enter"]}
        if t_req:
            trace["http_request"] = (t_req - t_ret) * 1000.0
        for name in ("bwrap:WebKitWebProcess", "WebKitWebProcess",
                     "bwrap:xdg-dbus-proxy", "xdg-dbus-proxy", "WebKitNetworkProcess"):
            t = self.tracer.first(name, t_ret)
            if t:
                trace["spawn " + name] = (t - t_ret) * 1000.0
        r["first_enter_trace"] = trace
        r["launch_trace"] = {n: (t - t0) * 1000.0 for t, _, n in self.tracer.first_seen
                             if t < t_ret}
        self.tracer.stop()
        self.tracer = None
        self.memory("mem_first_page")
        self.idle()
        if self.round <= 1:
            self.display.framebuffer.save_png(
                os.path.join(self.logdir, "%s-%d-first-page.png" % (self.role, self.round)))

        _, r["enter_small"] = self.navigate("/b")
        _, r["enter_big"] = self.navigate("/big")

        navs = [self.navigate(NAV_CYCLE[i % len(NAV_CYCLE)])[1] for i in range(self.navigations)]
        r["navs"] = navs
        if navs:
            r["nav_median"] = statistics.median(navs)
            r["nav_p95"] = sorted(navs)[min(len(navs) - 1, int(round(0.95 * (len(navs) - 1))))]
        self.memory("mem_after_navs")
        if not self.peer:
            self.hot_files.update(f for f in procs.mapped_files(self.pid)
                                  if os.path.isfile(f) and not f.startswith(self.workdir))
        r["processes"] = sorted(procs.label(p) or "?" for p in procs.tree(self.pid))

    def idle(self):
        """CPU of the tree with a page shown and nothing happening."""
        seconds = self.options.idle_seconds
        if seconds <= 0:
            return
        cpu, took = self.cpu_over("idle_cpu", lambda: time.sleep(seconds))
        self.result["idle_cpu"] = 1000.0 * cpu / took

    def rest(self):
        """The same, once the page has been shown for a while."""
        seconds = self.options.idle_seconds
        if seconds <= 0:
            return
        came, _ = self.navigate("/a")
        time.sleep(max(0.0, self.options.rest_after - (now() - came)))
        cpu, took = self.cpu_over("rest_cpu", lambda: time.sleep(seconds))
        self.result["rest_cpu"] = 1000.0 * cpu / took

    def load_document(self, key, path):
        """From a solid page to a page of the documentation: first paint,
        stable, CPU in between."""
        r = self.result
        self.navigate("/c")
        solid = self.pages["/c"]
        before = procs.cpu_seconds(self.pid)
        self.type_address(self.server.url(path))
        t = now()
        self.xdo("key", "--delay", "0", "Return")
        first = changed = None
        last = self.pane_rows()
        while True:
            time.sleep(POLL)
            self.check_alive()
            rows = self.pane_rows()
            at = now()
            if rows != last:
                changed, last = at, rows
            if first is None and not any(self.shows(solid.rgb, [p]) for p in solid.points) \
                    and any(row != row[:4] * (len(row) // 4) for row in rows):
                first = at
            if first is not None and changed is not None and at - changed >= STABLE:
                break
            if at - t > DOCS_TIMEOUT:
                raise RunFailed("%s did not settle within %d s" % (path, DOCS_TIMEOUT))
        after = procs.cpu_seconds(self.pid)
        r[key + "_paint"] = (first - t) * 1000.0
        r[key + "_stable"] = (changed - t) * 1000.0
        r[key + "_cpu"] = sum(after[p] - before.get(p, 0.0) for p in after)
        if self.round <= 1:
            self.display.framebuffer.save_png(
                os.path.join(self.logdir, "%s-%d-%s.png" % (self.role, self.round, key)))
        if self.peer:
            time.sleep(1.0)  # a peer may drop the next keys while it is still busy

    def documents(self):
        self.load_document("docs_index", DOCS_INDEX)
        self.load_document("docs_long", DOCS_LONG)
        # the longest page scrolled as the made long page is
        r = self.result
        before = self.pane_rows()
        r["docs_scroll_cpu"], _ = self.cpu_over("docs_scroll_cpu", self.wheel)
        if self.pane_rows() == before:
            raise RunFailed("the documentation's longest page did not scroll")

    def wheel(self):
        """60 wheel steps down over the page area, and a second after."""
        cx, cy = self.at(layout.PANE_RECT.centre)
        self.xdo("mousemove", self.ox + cx, self.oy + cy, "click", "--repeat", WHEEL_STEPS,
                 "--delay", WHEEL_DELAY_MS, "5", "mousemove", *PARK)
        time.sleep(SETTLE)

    def walk_documents(self):
        """Pages of the documentation typed one after another."""
        r = self.result
        self.memory("walk_start")
        peak = r["walk_start"]
        t0 = now()
        walked = 0
        try:
            for walked, path in enumerate(docs_walk(self.docs, self.walk), 1):
                before = self.pane_rows()
                self.type_address(self.server.url(path))
                self.xdo("key", "--delay", "0", "Return")
                self.wait_for("paint of " + path, PAINT_TIMEOUT,
                              lambda: self.pane_rows() != before)
                if walked % 10 == 0:
                    peak = max(peak, procs.memory(self.pid, MAIN)[0])
        except RunFailed as e:
            # a page that never shows ends the walk, not the run's other figures
            self.check_alive()
            r["walk_error"] = "after %d pages: %s" % (walked - 1, e)
            r["note"] = "the walk stopped " + r["walk_error"]
            return
        r["walk_seconds"] = now() - t0
        r["walk_pages"] = self.walk
        self.memory("walk_end")
        r["walk_peak"] = max(peak, r["walk_end"])

    def article_scroll_animation(self):
        r = self.result
        _, r["article"] = self.navigate("/article", painted=self.article_painted)
        if self.round <= 1:
            self.display.framebuffer.save_png(
                os.path.join(self.logdir, "%s-%d-article.png" % (self.role, self.round)))

        self.navigate("/long")
        time.sleep(0.5)
        r["scroll_cpu"], r["scroll_seconds"] = self.cpu_over("scroll_cpu", self.wheel)
        if self.shows(LONG_TOP, self.pages["/long"].points):
            raise RunFailed("the long page did not scroll")

        self.navigate("/animation")
        time.sleep(1.0)
        left, top = self.at((layout.PANE_RECT.x, layout.PANE_RECT.y + BOX.centre[1]))
        row = (self.ox + left, self.oy + top, min(self.pane.width, SCREEN[0] - self.ox - left))
        frames = []

        def watch():
            end, last, changes = now() + self.options.animation_seconds, None, 0
            while now() < end:
                seen = self.display.framebuffer.row(*row)
                if seen != last:
                    changes += last is not None
                    last = seen
                time.sleep(0.001)
            frames.append(changes)

        cpu, seconds = self.cpu_over("animation_cpu", watch)
        r["animation_cpu"] = 100.0 * cpu / seconds
        r["animation_fps"] = frames[0] / seconds
        if self.round <= 1:
            self.display.framebuffer.save_png(
                os.path.join(self.logdir, "%s-%d-animation.png" % (self.role, self.round)))

    def close(self):
        r = self.result
        t_close = now()
        self.display.close_window(self.wid)
        code = self.program.wait(15)
        if code is None and self.peer:
            r["note"] = "did not exit within 15 s of closing its window"
            return
        if code is None:
            raise RunFailed("did not exit within 15 s of closing its window")
        r["close_ms"] = (now() - t_close) * 1000.0
        r["exit_status"] = code
        if code != 0 and not self.peer:
            raise RunFailed("exit status %d after closing its window" % code)
