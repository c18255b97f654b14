"""What the end-to-end suites and the benchmark both need to drive the real
program: an X server of their own, pages on 127.0.0.1, a fresh home, the
program under its own session bus, its process tree and memory, pixels,
keys and clicks, and where the form's controls are."""

from . import layout, procs
from .home import Home
from .pages import Server, attachment, colour_page, png
from .program import Program
from .wait import TimedOut, wait_for, wait_until
from .xserver import Display, Framebuffer, Window

__all__ = ["layout", "procs", "Home", "Server", "colour_page", "png", "Program", "TimedOut",
           "wait_for", "wait_until", "Display", "Framebuffer", "Window"]
