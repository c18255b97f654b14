#!/usr/bin/python3
"""Start-up, first-paint and memory benchmark: the browser against the floor.

The floor (bongeszo-floor) is the bare engine in the same window layout, so
the ratio program/floor shows what our own code costs on top of the engine.

Everything is observed from outside the process: the pixels of a private
Xvfb started for each run (its framebuffer is an mmap'ed XWD file, read
directly, polled every 5 ms), window presence via xdotool, and /proc for the
process tree and its memory. Pages come from an HTTP server on 127.0.0.1
inside this script: three small pages and one of about 1 MB, each a solid,
distinct background colour (the big one's text is in that colour too).

Each run: a fresh Xvfb, fresh empty HOME and XDG_* dirs (XDG_RUNTIME_DIR
0700), the binary under dbus-run-session, no arguments. Rounds interleave
program, floor, program, floor...; one short unrecorded run of each comes
first so that neither pays alone for a cold page cache.

What is measured for each run (monotonic clock, ms unless MiB; "exec" is
the spawn of dbus-run-session, which starts the binary some 15-20 ms later,
as the report's launch table shows):
  launch_mapped   exec -> the program's top-level window is viewable
                  (xdotool search --onlyvisible --pid); there is no window
                  manager, so the harness then gives it the input focus
  launch_drawn    exec -> the address box is drawn (its area turns light)
  launch_typing   exec -> a probe typed into the box shows up in its pixels:
                  as soon as the box is drawn it is clicked (~400,20) and
                  "WWWWWW" typed; done when enough new dark pixels appear
  first_enter     Return -> the pane shows the first page's colour at all
                  of a few points well inside it
  enter_small     Return -> the same for a second small page
  enter_big       Return -> the same for the ~1 MB page
  nav_median/p95  Return -> paint over the N navigations (small pages in turn)
  mem_*           PSS of the program and all its descendants, summed, from
                  /proc/PID/smaps_rollup: 1 s after the probe showed, 1 s
                  after the first page, 1 s after the N navigations;
                  *_anon is its anonymous part (Pss_Anon): the file-backed
                  rest shrinks whenever the kernel drops cold file pages, so
                  the anonymous part is the steadier number to compare
Before each run the files that earlier runs had mapped (libraries, data,
fonts) are read once, so every launch finds them in the page cache alike
(--cold leaves the cache as the machine has it).
An address is typed as ctrl+a then the URL, 30 ms before Return; the clock
starts just before xdotool is spawned to press Return (a few ms of it are
xdotool's). Paints land on frames, so small times move in ~16 ms steps.
Then the window gets WM_DELETE_WINDOW (what a window manager sends on
close); the exit status must be 0 within 15 s.
"""

import argparse
import http.server
import json
import mmap
import os
import platform
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

POLL = 0.005
SCREEN = (800, 600)
PARK = (SCREEN[0] - 5, SCREEN[1] - 5)  # pointer rests outside the window
PROBE = "WWWWWW"
PROBE_DARK_PIXELS = 60
LAUNCH_TIMEOUT = 30.0
PAINT_TIMEOUT = 20.0
SETTLE = 1.0
BEFORE_RETURN = 0.03  # lets the typed address reach the box before Return

# client-area coordinates, shared by the browser and the floor
CLICK = (400, 20)
ENTRY = (248, 8, 337, 25)  # x, y, w, h
PANE_POINTS = [(60, 100), (317, 150), (560, 150), (317, 270)]

PAGES = {
    "/a": (200, 30, 30),
    "/b": (30, 150, 60),
    "/c": (40, 70, 200),
    "/big": (230, 150, 20),
}
NAV_CYCLE = ["/a", "/b", "/c"]
MAIN = "main process"  # the binary itself, whatever it is called

TIME_METRICS = [
    ("launch_mapped", "launch: window mapped", "ms"),
    ("launch_drawn", "launch: address box drawn", "ms"),
    ("launch_typing", "launch: typed probe visible", "ms"),
    ("first_enter", "first Enter -> paint (small)", "ms"),
    ("enter_small", "later Enter -> paint (small)", "ms"),
    ("enter_big", "later Enter -> paint (1 MB)", "ms"),
    ("nav_median", "navigation Enter -> paint, median", "ms"),
    ("nav_p95", "navigation Enter -> paint, p95", "ms"),
]
MEM_METRICS = [
    ("mem_start", "PSS after start", "MiB"),
    ("mem_first_page", "PSS after first page", "MiB"),
    ("mem_after_navs", "PSS after navigations", "MiB"),
    ("mem_start_anon", "PSS anon after start", "MiB"),
    ("mem_first_page_anon", "PSS anon after first page", "MiB"),
    ("mem_after_navs_anon", "PSS anon after navigations", "MiB"),
]
ALL_METRICS = TIME_METRICS + MEM_METRICS


def now():
    return time.monotonic()


def hexcolour(rgb):
    return "#%02x%02x%02x" % rgb


# ---------------------------------------------------------------- pages

def make_pages():
    pages = {}
    for path, rgb in PAGES.items():
        colour = hexcolour(rgb)
        if path == "/big":
            # text in the background colour: the engine parses, lays out and
            # paints all of it, yet the pane stays one solid colour
            words = ["lorem", "ipsum", "dolor", "sit", "amet", "consectetur",
                     "adipiscing", "elit", "sed", "do", "eiusmod", "tempor"]
            paras, size, i = [], 0, 0
            while size < 1_000_000:
                para = "<p>" + " ".join(words[(i * 7 + k) % len(words)] for k in range(60)) + "</p>\n"
                paras.append(para)
                size += len(para)
                i += 1
            body = "".join(paras)
            style = "html,body{margin:0;background:%s;color:%s}" % (colour, colour)
        else:
            body = "<p>page %s</p>\n" % path[1:]
            style = "html,body{margin:0;background:%s;color:#fff}" % colour
        html = ("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>"
                "<style>%s</style></head><body>\n%s</body></html>\n" % (path[1:], style, body))
        pages[path] = html.encode()
    return pages


class PageServer:
    def __init__(self):
        self.pages = make_pages()
        self.log = []  # (monotonic time, path)
        self.lock = threading.Lock()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                with outer.lock:
                    outer.log.append((now(), path))
                body = outer.pages.get(path)
                if body is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def first_request_after(self, path, t):
        with self.lock:
            for when, p in self.log:
                if p == path and when >= t:
                    return when
        return None

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# ---------------------------------------------------------------- X server

class Xvfb:
    """A private X server whose framebuffer we read straight from its file."""

    def __init__(self, workdir):
        self.dir = tempfile.mkdtemp(prefix="xvfb-", dir=workdir)
        rfd, wfd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "%dx%dx24" % SCREEN,
             "-fbdir", self.dir, "-nolisten", "tcp", "-noreset", "-br"],
            pass_fds=(wfd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wfd)
        data = b""
        deadline = now() + 15
        while not data.endswith(b"\n"):
            if now() > deadline:
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(rfd, 16)
            if not chunk:
                raise RuntimeError("Xvfb exited at start")
            data += chunk
        os.close(rfd)
        self.number = int(data.strip())
        self.display = ":%d" % self.number
        fb = open(os.path.join(self.dir, "Xvfb_screen0"), "rb")
        self.fb = mmap.mmap(fb.fileno(), 0, access=mmap.ACCESS_READ)
        fb.close()
        h = struct.unpack(">25I", self.fb[:100])
        header_size, bpp, self.stride, ncolours = h[0], h[11], h[12], h[19]
        self.width, self.height = h[4], h[5]
        if bpp != 32 or h[7] != 0:
            raise RuntimeError("unexpected framebuffer format")
        self.base = header_size + ncolours * 12

    def pixel(self, x, y):
        o = self.base + y * self.stride + x * 4
        b, g, r = self.fb[o], self.fb[o + 1], self.fb[o + 2]
        return (r, g, b)

    def region_stats(self, x, y, w, h):
        """(fraction of light pixels, number of dark pixels) in a rectangle."""
        light = dark = 0
        for row in range(y, y + h):
            o = self.base + row * self.stride + x * 4
            line = self.fb[o:o + w * 4]
            for i in range(0, len(line), 4):
                luma = (line[i] * 29 + line[i + 1] * 150 + line[i + 2] * 77) >> 8
                if luma > 200:
                    light += 1
                elif luma < 90:
                    dark += 1
        return light / float(w * h), dark

    def save_png(self, path):
        xwd = path[:-4] + ".xwd"
        with open(xwd, "wb") as f:
            f.write(self.fb[:])
        if shutil.which("convert"):
            subprocess.run(["convert", "xwd:" + xwd, path], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            if os.path.exists(path):
                os.unlink(xwd)

    def close_window(self, wid):
        """Send WM_DELETE_WINDOW, as a window manager's close button does."""
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(5)
        s.connect("/tmp/.X11-unix/X%d" % self.number)

        def recv(n):
            data = b""
            while len(data) < n:
                chunk = s.recv(n - len(data))
                if not chunk:
                    raise RuntimeError("X connection closed")
                data += chunk
            return data

        s.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = recv(8)
        if head[0] != 1:
            raise RuntimeError("X connection refused")
        recv(struct.unpack_from("<H", head, 6)[0] * 4)

        def intern(name):
            n = name.encode()
            pad = (-len(n)) % 4
            s.sendall(struct.pack("<BBHHxx", 16, 0, (8 + len(n) + pad) // 4, len(n)) + n + b"\0" * pad)
            reply = recv(32)
            if reply[0] != 1:
                raise RuntimeError("InternAtom failed")
            return struct.unpack_from("<I", reply, 8)[0]

        protocols = intern("WM_PROTOCOLS")
        delete = intern("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, wid, protocols, delete, 0, 0, 0, 0)
        s.sendall(struct.pack("<BBHII", 25, 0, 11, wid, 0) + event)
        s.sendall(struct.pack("<BxH", 43, 1))  # GetInputFocus: a round trip
        reply = recv(32)
        s.close()
        if reply[0] != 1:
            raise RuntimeError("SendEvent failed")

    def stop(self):
        self.fb.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


# ---------------------------------------------------------------- /proc

def children(pid):
    out = []
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                    out.extend(int(x) for x in f.read().split())
            except OSError:
                pass
    except OSError:
        pass
    return out


def tree(pid):
    seen, todo = [], [pid]
    while todo:
        p = todo.pop()
        if p in seen:
            continue
        seen.append(p)
        todo.extend(children(p))
    return seen


def label(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            comm = f.read().strip()
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
    except OSError:
        return None
    if comm == "bwrap" and b"--" in argv:
        i = argv.index(b"--")
        if i + 1 < len(argv):
            return "bwrap:" + os.path.basename(argv[i + 1].decode(errors="replace"))
    if argv and argv[0]:
        return os.path.basename(argv[0].decode(errors="replace"))
    return comm


def pss_kib(pid):
    """(Pss, Pss_Anon) in KiB."""
    pss = anon = 0
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith("Pss_Anon:"):
                    anon = int(line.split()[1])
    except OSError:
        pass
    return pss, anon


def tree_memory(pid):
    """PSS and its anonymous part in MiB of pid and its descendants, and PSS by process name."""
    total = anon = 0
    parts = {}
    for p in tree(pid):
        kib, akib = pss_kib(p)
        name = MAIN if p == pid else (label(p) or "?")
        total += kib
        anon += akib
        parts[name] = parts.get(name, 0) + kib
    return total / 1024.0, anon / 1024.0, {k: v / 1024.0 for k, v in parts.items()}


def mapped_files(pid):
    """Regular files mapped by pid and its descendants."""
    files = set()
    for p in tree(pid):
        try:
            with open("/proc/%d/maps" % p) as f:
                for line in f:
                    cols = line.split(None, 5)
                    if len(cols) == 6 and cols[5].startswith("/"):
                        path = cols[5].strip()
                        if not path.endswith(" (deleted)") and not path.startswith("/dev/"):
                            files.add(path)
        except OSError:
            pass
    return files


def read_into_cache(paths):
    """Reads files so that a launch finds them in the page cache."""
    for path in sorted(paths):
        try:
            with open(path, "rb", buffering=0) as f:
                while f.read(1 << 20):
                    pass
        except OSError:
            pass


def pids_with_marker(marker):
    key = marker.encode()
    found = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % d, "rb") as f:
                if key in f.read().split(b"\0"):
                    found.append(int(d))
        except OSError:
            pass
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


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
            for p in tree(self.root):
                if p not in self.known:
                    self.known.add(p)
                    name = MAIN if p == self.root else label(p)
                    if name:
                        self.first_seen.append((now(), p, name))
            time.sleep(POLL)

    def stop(self):
        self.running = False
        self.join()

    def first(self, name, after):
        for t, _, n in self.first_seen:
            if n == name and t >= after:
                return t
        return None


# ---------------------------------------------------------------- one run

class RunFailed(Exception):
    pass


class Run:
    def __init__(self, args, server, role, binary, round_no, workdir, logdir, navigations,
                 hot_files):
        self.args = args
        self.hot_files = hot_files
        self.navigations = navigations
        self.server = server
        self.role = role
        self.binary = os.path.realpath(binary)
        self.round = round_no
        self.workdir = workdir
        self.logdir = logdir
        self.result = {"role": role, "round": round_no, "binary": self.binary, "ok": False,
                       "error": None}

    def xdo(self, *cmd):
        subprocess.run(["xdotool"] + [str(c) for c in cmd], env=self.xenv, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def check_alive(self):
        if self.proc.poll() is not None:
            raise RunFailed("exited early with status %d" % self.proc.returncode)

    def wait_for(self, what, timeout, test):
        deadline = now() + timeout
        while True:
            value = test()
            if value:
                return now(), value
            self.check_alive()
            if now() > deadline:
                raise RunFailed("timed out waiting for " + what)
            time.sleep(POLL)

    def find_window(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                             env=self.xenv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True).stdout.split()
        best = None
        for wid in out:
            geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=self.xenv,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 text=True).stdout
            g = dict(line.split("=", 1) for line in geo.split() if "=" in line)
            try:
                w, h = int(g["WIDTH"]), int(g["HEIGHT"])
                x, y = int(g["X"]), int(g["Y"])
            except (KeyError, ValueError):
                continue
            if w >= 300 and h >= 200 and (best is None or w * h > best[3] * best[4]):
                best = (int(wid), x, y, w, h)
        return best

    def pane_is(self, rgb):
        for px, py in PANE_POINTS:
            got = self.x.pixel(self.ox + px, self.oy + py)
            if any(abs(a - b) > 8 for a, b in zip(got, rgb)):
                return False
        return True

    def navigate(self, path):
        """Types an address into the box, presses Return; ms until it is painted."""
        rgb = PAGES[path]
        self.xdo("key", "--delay", "0", "ctrl+a", "type", "--delay", "0", self.server.url(path))
        time.sleep(BEFORE_RETURN)
        t = now()
        self.xdo("key", "--delay", "0", "Return")
        done, _ = self.wait_for("paint of " + path, PAINT_TIMEOUT, lambda: self.pane_is(rgb))
        return t, (done - t) * 1000.0

    def memory(self, key):
        time.sleep(SETTLE)
        self.check_alive()
        total, anon, parts = tree_memory(self.pid)
        self.result[key] = total
        self.result[key + "_anon"] = anon
        self.result[key + "_parts"] = parts

    def execute(self):
        r = self.result
        self.x = Xvfb(self.workdir)
        self.xenv = dict(os.environ, DISPLAY=self.x.display)
        self.xenv.pop("XAUTHORITY", None)  # ours has no cookie; another server's may
        home = tempfile.mkdtemp(prefix="home-", dir=self.workdir)
        dirs = {k: os.path.join(home, v) for k, v in [
            ("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
            ("XDG_CACHE_HOME", ".cache"), ("XDG_STATE_HOME", ".local/state"),
            ("XDG_RUNTIME_DIR", "runtime")]}
        for d in dirs.values():
            os.makedirs(d)
        os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)
        self.marker = "BONGESZO_BENCH_RUN=%d-%s-%d" % (os.getpid(), self.role, self.round)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
               "DISPLAY": self.x.display, "HOME": home}
        env.update(dirs)
        k, v = self.marker.split("=", 1)
        env[k] = v
        self.log = open(os.path.join(self.logdir, "%s-%d.log" % (self.role, self.round)), "wb")
        self.proc = None
        self.pid = None
        self.tracer = None
        try:
            self.xdo("mousemove", *PARK)
            if self.args.warm_cache:
                read_into_cache(self.hot_files | {self.binary})
            t0 = now()
            self.proc = subprocess.Popen(["dbus-run-session", "--", self.binary], env=env,
                                         stdin=subprocess.DEVNULL, stdout=self.log,
                                         stderr=subprocess.STDOUT)
            self.body(t0)
            r["ok"] = True
        except (RunFailed, subprocess.CalledProcessError, RuntimeError, OSError) as e:
            r["error"] = str(e)
            try:
                shot = os.path.join(self.logdir, "%s-%d-failed.png" % (self.role, self.round))
                self.x.save_png(shot)
                r["screenshot"] = shot
            except Exception:
                pass
        finally:
            if self.tracer:
                self.tracer.stop()
            self.cleanup()
            self.log.close()
            self.x.stop()
            shutil.rmtree(home, ignore_errors=True)
        return r

    def body(self, t0):
        r = self.result
        # the program is the child of dbus-run-session running our binary
        def program_pid():
            for c in children(self.proc.pid):
                try:
                    if os.path.realpath("/proc/%d/exe" % c) == self.binary:
                        return c
                except OSError:
                    pass
            return None
        _, self.pid = self.wait_for("program process", LAUNCH_TIMEOUT, program_pid)
        self.tracer = Tracer(self.pid)
        self.tracer.start()

        t_map, win = self.wait_for("window", LAUNCH_TIMEOUT, self.find_window)
        self.wid, self.ox, self.oy, w, h = win
        r["window"] = {"x": self.ox, "y": self.oy, "width": w, "height": h}
        r["launch_mapped"] = (t_map - t0) * 1000.0
        # no window manager here: give the window the keyboard as one would
        self.xdo("windowfocus", self.wid)

        ex, ey, ew, eh = ENTRY
        box = (self.ox + ex + 3, self.oy + ey + 3, ew - 6, eh - 6)
        t_drawn, _ = self.wait_for("address box drawn", LAUNCH_TIMEOUT,
                                   lambda: self.x.region_stats(*box)[0] > 0.6)
        r["launch_drawn"] = (t_drawn - t0) * 1000.0
        baseline = self.x.region_stats(*box)[1]
        self.xdo("mousemove", self.ox + CLICK[0], self.oy + CLICK[1], "click", "--delay", "0",
                 "1", "mousemove", *PARK)
        self.xdo("type", "--delay", "0", PROBE)
        r["probe_sent"] = (now() - t0) * 1000.0
        t_typed, _ = self.wait_for("typed probe", LAUNCH_TIMEOUT,
                                   lambda: self.x.region_stats(*box)[1] >= baseline + PROBE_DARK_PIXELS)
        r["launch_typing"] = (t_typed - t0) * 1000.0
        r["probe_dark_pixels"] = [baseline, self.x.region_stats(*box)[1]]
        self.memory("mem_start")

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
            self.x.save_png(os.path.join(self.logdir, "%s-%d-first-page.png" % (self.role, self.round)))

        _, r["enter_small"] = self.navigate("/b")
        _, r["enter_big"] = self.navigate("/big")

        navs = []
        for i in range(self.navigations):
            navs.append(self.navigate(NAV_CYCLE[i % len(NAV_CYCLE)])[1])
        r["navs"] = navs
        if navs:
            r["nav_median"] = statistics.median(navs)
            r["nav_p95"] = sorted(navs)[min(len(navs) - 1, int(round(0.95 * (len(navs) - 1))))]
        self.memory("mem_after_navs")
        self.hot_files.update(f for f in mapped_files(self.pid)
                              if os.path.isfile(f) and not f.startswith(self.workdir))
        r["processes"] = sorted(label(p) or "?" for p in tree(self.pid))

        t_close = now()
        self.x.close_window(self.wid)
        try:
            code = self.proc.wait(15)
        except subprocess.TimeoutExpired:
            raise RunFailed("did not exit within 15 s of closing its window")
        r["close_ms"] = (now() - t_close) * 1000.0
        r["exit_status"] = code
        if code != 0:
            raise RunFailed("exit status %d after closing its window" % code)

    def cleanup(self):
        """Ends what this run started and is still there, pid by pid."""
        if self.proc and self.proc.poll() is None:
            for p in reversed(tree(self.proc.pid)):
                try:
                    os.kill(p, signal.SIGTERM)
                except OSError:
                    pass
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                pass
        deadline = now() + 3
        left = [p for p in pids_with_marker(self.marker) if alive(p)]
        while left and now() < deadline:
            time.sleep(0.05)
            left = [p for p in left if alive(p)]
        if left:
            self.result["left_behind"] = sorted(label(p) or "?" for p in left)
            for sig in (signal.SIGTERM, signal.SIGKILL):
                for p in left:
                    try:
                        os.kill(p, sig)
                    except OSError:
                        pass
                time.sleep(0.3)
                left = [p for p in left if alive(p)]
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# ---------------------------------------------------------------- summary

def summarise(runs):
    out = {}
    for key, _, _ in ALL_METRICS:
        out[key] = {}
        for role in ("program", "floor"):
            vals = [r[key] for r in runs if r["role"] == role and r["ok"] and r.get(key) is not None]
            if vals:
                out[key][role] = {"median": statistics.median(vals), "min": min(vals),
                                  "max": max(vals), "n": len(vals)}
        p, f = out[key].get("program"), out[key].get("floor")
        out[key]["ratio"] = p["median"] / f["median"] if p and f and f["median"] else None
    return out


def fmt(v, unit):
    if v is None:
        return "-"
    return ("%.1f" % v) if unit == "MiB" or v < 100 else ("%.0f" % v)


def table_rows(summary):
    rows = []
    for key, title, unit in ALL_METRICS:
        s = summary[key]
        cells = [title, unit]
        for role in ("program", "floor"):
            m = s.get(role)
            cells.append("%s [%s..%s]" % (fmt(m["median"], unit), fmt(m["min"], unit),
                                          fmt(m["max"], unit)) if m else "-")
        cells.append("%.2f" % s["ratio"] if s["ratio"] else "-")
        rows.append(cells)
    return rows


def print_table(summary):
    head = ["metric", "unit", "program median [min..max]", "floor median [min..max]",
            "program/floor"]
    rows = [head] + table_rows(summary)
    widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
    for n, r in enumerate(rows):
        print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))))
        if n == 0:
            print("  ".join("-" * w for w in widths))


def median_of(runs, role, path):
    vals = []
    for r in runs:
        if r["role"] != role or not r["ok"]:
            continue
        v = r
        for k in path:
            v = v.get(k) if isinstance(v, dict) else None
        if v is not None:
            vals.append(v)
    return statistics.median(vals) if vals else None


def write_report(path, data):
    s = data["summary"]
    runs = data["runs"]
    lines = ["# Benchmark: bongeszo against the floor", ""]
    lines.append("%s; %d round(s), %d navigations per run; program `%s`, floor `%s`." % (
        data["started"], data["rounds"], data["navigations"], data["program"], data["floor"]))
    lines.append("Machine: %s, %d CPUs, WebKitGTK %s." % (data["machine"], data["cpus"],
                                                         data["webkit"]))
    lines.append("")
    lines.append("| metric | unit | program median [min..max] | floor median [min..max] | program/floor |")
    lines.append("|---|---|---|---|---|")
    for row in table_rows(s):
        lines.append("| " + " | ".join(row) + " |")
    lines.append("")
    lines.append("![chart](bench.png)")
    lines.append("")

    def side_by_side(title, field, unit, column, sort=False):
        """A table of one per-run breakdown, program beside floor."""
        lines.extend(["## " + title, ""])
        keys = []
        for r in runs:
            for k in r.get(field, {}):
                if k not in keys:
                    keys.append(k)
        med = lambda role, k: median_of(runs, role, [field, k])
        if sort:
            keys.sort(key=lambda k: med("floor", k) or med("program", k) or 0)
        lines.append("| %s | program | floor |" % column)
        lines.append("|---|---|---|")
        for k in keys:
            lines.append("| %s | %s | %s |" % (k, fmt(med("program", k), unit), fmt(med("floor", k), unit)))
        lines.append("")

    side_by_side("Where the first Enter goes (medians, ms after Return)", "first_enter_trace", "ms",
                 "event", sort=True)
    side_by_side("Processes seen during launch (medians, ms after exec)", "launch_trace", "ms",
                 "process")
    side_by_side("Memory by process after the navigations (PSS medians, MiB)",
                 "mem_after_navs_parts", "MiB", "process")
    lines.append("## Runs")
    lines.append("")
    lines.append("| round | role | ok | exit | close ms | note |")
    lines.append("|---|---|---|---|---|---|")
    for r in runs:
        note = r.get("error") or ""
        if r.get("left_behind"):
            note += " left behind: " + ", ".join(r["left_behind"])
        lines.append("| %d | %s | %s | %s | %s | %s |" % (
            r["round"], r["role"], "yes" if r["ok"] else "NO", r.get("exit_status", "-"),
            fmt(r.get("close_ms"), "ms"), note.strip()))
    lines.append("")
    lines.append("## How it is measured")
    lines.append("")
    lines.append("```")
    lines.append(__doc__.strip())
    lines.append("```")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def draw_chart(summary, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    panels = [("Launch (ms)", TIME_METRICS[:3]), ("Enter -> paint (ms)", TIME_METRICS[3:]),
              ("Memory, PSS of the process tree (MiB)", MEM_METRICS)]
    fig, axes = plt.subplots(1, 3, figsize=(18, 5.5), gridspec_kw={"width_ratios": [3, 5, 5]})
    for ax, (title, metrics) in zip(axes, panels):
        xs = range(len(metrics))
        for off, role, colour in ((-0.2, "program", "#3465a4"), (0.2, "floor", "#babdb6")):
            med, lo, hi = [], [], []
            for key, _, _ in metrics:
                m = summary[key].get(role)
                med.append(m["median"] if m else 0)
                lo.append(m["median"] - m["min"] if m else 0)
                hi.append(m["max"] - m["median"] if m else 0)
            bars = ax.bar([x + off for x in xs], med, 0.4, yerr=[lo, hi], capsize=3,
                          color=colour, label=role, ecolor="#2e3436")
            for b, v in zip(bars, med):
                ax.annotate(fmt(v, "MiB" if metrics is MEM_METRICS else "ms"),
                            (b.get_x() + b.get_width() / 2, v), ha="center", va="bottom",
                            fontsize=7, xytext=(0, 2), textcoords="offset points")
        ax.set_xticks(list(xs))
        ax.set_xticklabels([t.split(": ", 1)[-1].replace(" -> ", "\n-> ").replace(", ", "\n")
                            .replace(" after ", "\nafter ") for _, t, _ in metrics], fontsize=8)
        ax.set_title(title, fontsize=10)
        ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def chart(summary, path, json_path):
    try:
        draw_chart(summary, path)
        return True
    except ImportError:
        pass
    # an interpreter of its own (say, under a version manager) may lack the
    # system's matplotlib: let the system one draw from the JSON
    system = "/usr/bin/python3"
    if os.path.exists(system) and os.path.realpath(system) != os.path.realpath(sys.executable):
        done = subprocess.run([system, os.path.abspath(__file__), "--chart-from", json_path])
        if done.returncode == 0:
            return True
    print("error: the chart needs python3-matplotlib", file=sys.stderr)
    return False


# ---------------------------------------------------------------- main

def webkit_version():
    try:
        return subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], text=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.strip() or "?"
    except OSError:
        return "?"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    ap.add_argument("--program", help="the browser executable")
    ap.add_argument("--floor", help="the floor executable (bongeszo-floor)")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--navigations", type=int, default=200)
    ap.add_argument("--out", default=os.path.join(here, "results"))
    ap.add_argument("--no-warmup", dest="warmup", action="store_false",
                    help="skip the unrecorded warm-up run of each binary")
    ap.add_argument("--cold", dest="warm_cache", action="store_false",
                    help="do not read the binaries' mapped files into the page cache before each run")
    ap.add_argument("--chart-from", metavar="JSON", help=argparse.SUPPRESS)
    args = ap.parse_args()

    if args.chart_from:
        with open(args.chart_from) as f:
            data = json.load(f)
        draw_chart(data["summary"], os.path.join(os.path.dirname(args.chart_from), "bench.png"))
        return 0
    if not args.program or not args.floor:
        ap.error("--program and --floor are required")
    for tool in ("Xvfb", "xdotool", "dbus-run-session"):
        if not shutil.which(tool):
            ap.error("%s is not installed" % tool)
    for b in (args.program, args.floor):
        if not os.access(b, os.X_OK):
            ap.error("%s is not an executable" % b)

    os.makedirs(args.out, exist_ok=True)
    logdir = os.path.join(args.out, "logs")
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    workdir = tempfile.mkdtemp(prefix="bongeszo-bench-")
    server = PageServer()
    data = {"started": time.strftime("%Y-%m-%d %H:%M:%S"), "rounds": args.rounds,
            "navigations": args.navigations, "program": os.path.realpath(args.program),
            "floor": os.path.realpath(args.floor), "machine": platform.platform(),
            "cpus": os.cpu_count(), "webkit": webkit_version(), "runs": []}
    hot_files = set()
    began = now()
    try:
        # one short unrecorded run of each first, so that neither pays alone
        # for a cold page cache
        for role, binary in (("program", args.program), ("floor", args.floor)):
            if args.warmup:
                r = Run(args, server, role, binary, 0, workdir, logdir, 3, hot_files).execute()
                print("warm-up %-7s %s" % (role, "ok" if r["ok"] else "FAILED: " + r["error"]),
                      flush=True)
        for rnd in range(1, args.rounds + 1):
            for role, binary in (("program", args.program), ("floor", args.floor)):
                t = now()
                r = Run(args, server, role, binary, rnd, workdir, logdir,
                        args.navigations, hot_files).execute()
                data["runs"].append(r)
                status = "ok" if r["ok"] else "FAILED: " + r["error"]
                print("round %d %-7s %5.1f s  %s" % (rnd, role, now() - t, status), flush=True)
    finally:
        server.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    data["seconds"] = now() - began
    data["summary"] = summarise(data["runs"])

    json_path = os.path.join(args.out, "results.json")
    with open(json_path, "w") as f:
        json.dump(data, f, indent=1)
    write_report(os.path.join(args.out, "report.md"), data)
    charted = chart(data["summary"], os.path.join(args.out, "bench.png"), json_path)
    print()
    print_table(data["summary"])
    print()
    print("%d runs in %.0f s; report %s" % (len(data["runs"]), data["seconds"],
                                            os.path.join(args.out, "report.md")))

    failed = [r for r in data["runs"] if not r["ok"]]
    missing = [p for p in ("results.json", "report.md", "bench.png")
               if not os.path.exists(os.path.join(args.out, p))]
    if failed:
        print("error: %d run(s) failed" % len(failed), file=sys.stderr)
    if missing or not charted:
        print("error: missing output: %s" % ", ".join(missing or ["bench.png"]), file=sys.stderr)
    return 1 if failed or missing or not charted else 0


if __name__ == "__main__":
    sys.exit(main())
