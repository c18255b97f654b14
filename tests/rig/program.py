"""A program started as a desktop session starts it: under a session bus of
its own (dbus-run-session), in a home of its own, on our display."""

import os
import shutil
import signal
import subprocess
import time
import uuid

from . import procs
from .wait import wait_for
from .xserver import isolated

MARKER = "BONGESZO_RIG_RUN"


class Program:
    """binary with args; environment is the base of its environment (the
    caller's own unless told), extra what goes on top. It gets a session bus
    of its own unless extra gives it one to share (DBUS_SESSION_BUS_ADDRESS).
    Its output goes to log_path. wrapper is a command that execs the rest
    (another user's rights, a mount namespace of its own)."""

    def __init__(self, binary, args, display, home, log_path, environment=None, extra=None,
                 wrapper=(), session_bus=True, cwd=None):
        found = shutil.which(binary) if os.sep not in binary else binary
        if not found or not os.access(found, os.X_OK):
            raise FileNotFoundError("%s is not an executable" % binary)
        self.binary = os.path.realpath(found)
        self.display = display
        self.home = home
        self.log_path = log_path
        # Every process it starts inherits this, so that what leaves the tree
        # is still found and ended at the close.
        self.marker = "%s=%s" % (MARKER, uuid.uuid4().hex)
        env = isolated(os.environ if environment is None else environment)
        env.update(home.environment(), DISPLAY=display.name)
        env.update(extra or {})
        env.update([self.marker.split("=", 1)])
        bus = ([] if "DBUS_SESSION_BUS_ADDRESS" in env or not session_bus
               else ["dbus-run-session", "--"])
        self.log = open(log_path, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(list(wrapper) + bus + [self.binary] + list(args),
                                        env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True, cwd=cwd)
        self._pid = None if bus else self.process.pid
        self.left_behind = []

    def _own_pid(self):
        # Under a wrapper that stays (a tracer), the bus is one more level down.
        for child in procs.tree(self.process.pid)[1:]:
            try:
                if os.path.realpath("/proc/%d/exe" % child) == self.binary:
                    return child
            except OSError:
                pass
        return None

    def pid(self, timeout=30.0, step=0.005):
        """The program's own process (under its bus, a child of dbus-run-session)."""
        if self._pid is None:
            _, self._pid = wait_for("the program's process", self._own_pid, timeout, step,
                                    check=self.check_alive)
        return self._pid

    def check_alive(self):
        if self.process.poll() is not None:
            raise RuntimeError("exited early with status %d" % self.process.returncode)

    def alive(self):
        return self.process.poll() is None

    def wait(self, timeout):
        """The exit status, or None while it still runs."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def output(self):
        self.log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def processes(self):
        """The tree from the process started (dbus-run-session, or the program
        itself on a shared bus) down: pid -> the kernel's name."""
        return {pid: procs.comm(pid) or "?" for pid in procs.tree(self.process.pid)}

    def stop(self, timeout=10.0):
        """Ends whatever it started that is still there, pid by pid; notes
        what had to be ended after the program itself had gone."""
        if self.alive():
            for pid in reversed(procs.tree(self.process.pid)):
                self._signal(pid, signal.SIGTERM)
            if self.wait(timeout) is None:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        left = [p for p in procs.with_marker(self.marker) if procs.alive(p)]
        end = time.monotonic() + 3
        while left and time.monotonic() < end:
            time.sleep(0.05)
            left = [p for p in left if procs.alive(p)]
        if left:
            self.left_behind = sorted(procs.label(p) or "?" for p in left)
            for sig in (signal.SIGTERM, signal.SIGKILL):
                for pid in left:
                    self._signal(pid, sig)
                time.sleep(0.3)
                left = [p for p in left if procs.alive(p)]
        if not self.log.closed:
            self.log.close()
        return self.left_behind

    @staticmethod
    def _signal(pid, sig):
        try:
            os.kill(pid, sig)
        except OSError:
            pass
