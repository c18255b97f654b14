"""Start-up, Enter-to-paint, CPU and memory of one launch, watched from outside.

Three programs are measured the same way: the browser ("program"), the bare
engine in the same window layout ("floor", bongeszo-floor) and the same
window with its address box alone ("plain", bongeszo-plain: how fast a GTK
window can start at all; it takes the launch and idle-memory figures only).

Everything is observed from outside the process: the pixels of a private
Xvfb started for each run (its framebuffer is an mmap'ed XWD file, read
directly, polled every 5 ms), its windows through python3-xlib, and /proc for
the process tree, its memory and its CPU time. Pages come from an HTTP
server on 127.0.0.1 inside the benchmark: three small pages and one of
about 1 MB, each a solid, distinct background colour (the big one's text is
in that colour too); an article with 30 images (PNGs the server makes, about
70 kB each, each of one colour with a grain); a long page of coloured
sections and text; a page with a CSS animation.

Each run: a fresh Xvfb, fresh empty HOME and XDG_* dirs (XDG_RUNTIME_DIR
0700), the binary under dbus-run-session, no arguments. Rounds interleave
program, floor, plain, program, floor, plain...; one short unrecorded run of
each comes first so that none pays alone for a cold page cache.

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
  first_enter     Return -> the pane shows the first page's colour at all
                  of a few points well inside it
  enter_small     Return -> the same for a second small page
  enter_big       Return -> the same for the ~1 MB page
  nav_median/p95  Return -> paint over the N navigations (small pages in turn)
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
The article, the scrolling and the animation come after the N navigations
and their memory figure, so that they change none of the earlier figures.
Before each run the files that earlier runs had mapped (libraries, data,
fonts) are read once, so every launch finds them in the page cache alike
(--cold leaves the cache as the machine has it).
An address is typed as ctrl+a then the URL, 30 ms before Return; the clock
starts just before xdotool is spawned to press Return (a few ms of it are
xdotool's). Paints land on frames, so small times move in ~16 ms steps.
Then the window gets WM_DELETE_WINDOW (what a window manager sends on
close); the exit status must be 0 within 15 s.
"""

import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import rig  # noqa: E402
from rig import layout, procs  # noqa: E402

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


# ---------------------------------------------------------------- pages

class Page:
    """A page, the colour it shows when painted, and where to look for it
    (client-area points)."""

    def __init__(self, html, rgb, points=layout.PANE_POINTS):
        self.html, self.rgb, self.points = html, rgb, points


def document(title, style, body):
    return ("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>"
            "<style>%s</style></head><body>\n%s</body></html>\n" % (title, style, body))


def hexcolour(rgb):
    return "#%02x%02x%02x" % rgb


WORDS = ["lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed",
         "do", "eiusmod", "tempor"]


def paragraphs(size):
    """Paragraphs of words, at least size bytes in all."""
    paras, total, i = [], 0, 0
    while total < size:
        para = "<p>" + " ".join(WORDS[(i * 7 + k) % len(WORDS)] for k in range(60)) + "</p>\n"
        paras.append(para)
        total += len(para)
        i += 1
    return "".join(paras)


SOLID = {"/a": (200, 30, 30), "/b": (30, 150, 60), "/c": (40, 70, 200), "/big": (230, 150, 20)}
NAV_CYCLE = ["/a", "/b", "/c"]

# The article's images: 6 x 5 across the first screen, clear of a scroll bar.
IMAGES, IMAGE_COLUMNS = 30, 6
IMAGE_SIZE, IMAGE_SHOWN, IMAGE_STEP = (256, 192), (96, 46), (100, 50)
IMAGE_GRAIN = 6
ARTICLE_TOP = (4, 4)


def image_colour(i):
    return (40 + (i * 53) % 180, 40 + (i * 97) % 180, 40 + (i * 31) % 180)


def image_centre(i):
    """Where image i's centre is, in the client area."""
    col, row = i % IMAGE_COLUMNS, i // IMAGE_COLUMNS
    return (layout.PANE_RECT.x + ARTICLE_TOP[0] + col * IMAGE_STEP[0] + IMAGE_SHOWN[0] // 2,
            layout.PANE_RECT.y + ARTICLE_TOP[1] + row * IMAGE_STEP[1] + IMAGE_SHOWN[1] // 2)


def article():
    images = "".join(
        "<img src=\"/img/%d.png\" width=\"%d\" height=\"%d\" alt=\"\" style=\"left:%dpx;top:%dpx\">"
        % (i, IMAGE_SHOWN[0], IMAGE_SHOWN[1], ARTICLE_TOP[0] + (i % IMAGE_COLUMNS) * IMAGE_STEP[0],
           ARTICLE_TOP[1] + (i // IMAGE_COLUMNS) * IMAGE_STEP[1]) for i in range(IMAGES))
    height = ARTICLE_TOP[1] + (IMAGES // IMAGE_COLUMNS) * IMAGE_STEP[1]
    style = ("html,body{margin:0;background:#fff;color:#222;font:15px sans-serif}"
             "figure{position:relative;margin:0;height:%dpx}img{position:absolute}"
             "article{padding:0 12px}" % height)
    return document("article", style, "<figure>%s</figure><article><h1>An article</h1>%s</article>"
                    % (images, paragraphs(60_000)))


LONG_TOP = (90, 20, 120)
SECTION_COLOURS = [(240, 240, 230), (220, 235, 250), (250, 225, 215), (225, 245, 220)]


def long_page():
    sections = "".join("<section style=\"background:%s\">%s</section>"
                       % (hexcolour(SECTION_COLOURS[i % len(SECTION_COLOURS)]), paragraphs(3000))
                       for i in range(60))
    style = ("html,body{margin:0;color:#222;font:15px sans-serif}header{height:400px;background:%s}"
             "section{padding:8px 12px}" % hexcolour(LONG_TOP))
    return document("long", style, "<header></header>" + sections)


ANIMATION_BACKGROUND = (20, 20, 60)
BOX = layout.Rect(20, 80, 80, 80)  # in the pane, before it moves
BOX_TRAVEL = 480


def animation():
    style = ("html,body{margin:0;background:%s}"
             "div{position:absolute;left:%dpx;top:%dpx;width:%dpx;height:%dpx;background:#f0c020;"
             "animation:slide 2s linear infinite alternate}"
             "@keyframes slide{from{transform:translateX(0)}to{transform:translateX(%dpx)}}"
             % (hexcolour(ANIMATION_BACKGROUND), BOX.x, BOX.y, BOX.width, BOX.height, BOX_TRAVEL))
    return document("animation", style, "<div></div>")


def pages():
    """Path -> Page, and the images the article loads (path -> PNG)."""
    found = {}
    for path, rgb in SOLID.items():
        colour = hexcolour(rgb)
        if path == "/big":
            # text in the background colour: the engine parses, lays out and
            # paints all of it, yet the pane stays one solid colour
            html = document("big", "html,body{margin:0;background:%s;color:%s}" % (colour, colour),
                            paragraphs(1_000_000))
        else:
            html = document(path[1:], "html,body{margin:0;background:%s;color:#fff}" % colour,
                            "<p>page %s</p>\n" % path[1:])
        found[path] = Page(html, rgb)
    found["/article"] = Page(article(), None)
    found["/long"] = Page(long_page(), LONG_TOP)
    pane = layout.PANE_RECT
    found["/animation"] = Page(animation(), ANIMATION_BACKGROUND,
                               points=((317, pane.y + 20), (60, pane.y + pane.height - 20)))
    images = {"/img/%d.png" % i: rig.png(IMAGE_SIZE[0], IMAGE_SIZE[1], image_colour(i),
                                         IMAGE_GRAIN, seed=i) for i in range(IMAGES)}
    return found, images


def page_server():
    found, images = pages()
    served = {path: page.html for path, page in found.items()}
    served.update({path: ("image/png", data) for path, data in images.items()})
    return rig.Server(served, headers={"Cache-Control": "no-store"}), found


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


# ---------------------------------------------------------------- one run

class RunFailed(Exception):
    pass


class Run:
    """One launch of one binary, measured; execute() gives its result."""

    def __init__(self, options, server, pages, role, binary, round_no, workdir, logdir,
                 navigations, hot_files):
        self.options = options
        self.server, self.pages = server, pages
        self.role = role
        self.binary = os.path.realpath(binary)
        self.round = round_no
        self.workdir, self.logdir = workdir, logdir
        self.navigations = navigations
        self.hot_files = hot_files
        self.result = {"role": role, "round": round_no, "binary": self.binary, "ok": False,
                       "error": None}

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

    def shows(self, rgb, points):
        for px, py in points:
            got = self.display.pixel(self.ox + px, self.oy + py)
            if any(abs(a - b) > 8 for a, b in zip(got, rgb)):
                return False
        return True

    def article_painted(self):
        # the grain adds up to IMAGE_GRAIN levels: on the screen, half of it
        half = IMAGE_GRAIN // 2
        return all(self.shows(tuple(c + half for c in image_colour(i)), [image_centre(i)])
                   for i in range(IMAGES))

    def navigate(self, path, painted=None):
        """Types an address into the box, presses Return; ms until it is painted."""
        page = self.pages[path]
        self.xdo("key", "--delay", "0", "ctrl+a", "type", "--delay", "0", self.server.url(path))
        time.sleep(BEFORE_RETURN)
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

    def cpu_over(self, key, work):
        """CPU seconds the tree spends while work() runs; by kind in key_parts."""
        before = procs.cpu_seconds(self.pid)
        t = now()
        work()
        after = procs.cpu_seconds(self.pid)
        used = {pid: after[pid] - before.get(pid, 0.0) for pid in after}
        parts = {"program": 0.0, "web": 0.0, "network": 0.0, "other": 0.0}
        for pid, seconds in used.items():
            parts["program" if pid == self.pid else procs.kind(procs.label(pid) or "?")] += seconds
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
            self.program = rig.Program(self.binary, [], self.display, home,
                                       os.path.join(self.logdir, "%s-%d.log" % (self.role, self.round)),
                                       environment=env)
            self.body(self.program.started)
            r["ok"] = True
        except (RunFailed, rig.TimedOut, RuntimeError, OSError) as e:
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
        self.close()

    def launch(self, t0):
        r = self.result
        try:
            self.pid = self.program.pid(LAUNCH_TIMEOUT, POLL)
        except RuntimeError as e:
            raise RunFailed(str(e))
        self.tracer = Tracer(self.pid)
        self.tracer.start()

        t_map, win = self.wait_for("window", LAUNCH_TIMEOUT, self.find_window)
        self.wid, self.ox, self.oy, w, h = win
        r["window"] = {"x": self.ox, "y": self.oy, "width": w, "height": h}
        r["launch_mapped"] = (t_map - t0) * 1000.0
        # no window manager here: give the window the keyboard as one would
        self.display.focus(self.wid)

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
        self.hot_files.update(f for f in procs.mapped_files(self.pid)
                              if os.path.isfile(f) and not f.startswith(self.workdir))
        r["processes"] = sorted(procs.label(p) or "?" for p in procs.tree(self.pid))

    def article_scroll_animation(self):
        r = self.result
        _, r["article"] = self.navigate("/article", painted=self.article_painted)
        if self.round <= 1:
            self.display.framebuffer.save_png(
                os.path.join(self.logdir, "%s-%d-article.png" % (self.role, self.round)))

        self.navigate("/long")
        time.sleep(0.5)
        x, y = self.ox + layout.PANE_RECT.centre[0], self.oy + layout.PANE_RECT.centre[1]

        def wheel():
            self.xdo("mousemove", x, y, "click", "--repeat", WHEEL_STEPS, "--delay",
                     WHEEL_DELAY_MS, "5", "mousemove", *PARK)
            time.sleep(SETTLE)

        r["scroll_cpu"], r["scroll_seconds"] = self.cpu_over("scroll_cpu", wheel)
        if self.shows(LONG_TOP, self.pages["/long"].points):
            raise RunFailed("the long page did not scroll")

        self.navigate("/animation")
        time.sleep(1.0)
        pane = layout.PANE_RECT
        row = (self.ox, self.oy + pane.y + BOX.centre[1], pane.width)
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
        if code is None:
            raise RunFailed("did not exit within 15 s of closing its window")
        r["close_ms"] = (now() - t_close) * 1000.0
        r["exit_status"] = code
        if code != 0:
            raise RunFailed("exit status %d after closing its window" % code)
