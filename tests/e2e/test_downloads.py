"""Downloads on the real engine, driven as a person would: the file chooser
asks where (the Downloads folder first, the server's name suggested), the
pane's strip shows the progress and ends with a clear word, a download that
does not end saved leaves no file, and nothing else is written."""

import os
import stat
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Browser, Session, Display, Server, attachment, colour_page, wait_until
from rig.layout import PANE_RECT

BLUE = (0, 0, 200)
PAYLOAD = bytes(range(256)) * 400  # 100 kB

# The strip's newest row, at the pane's bottom edge, in the window's client
# area: its words from the left, its buttons at the right end.
_ROW_Y, _RIGHT = PANE_RECT.y + PANE_RECT.height - 19, PANE_RECT.x + PANE_RECT.width
ROW_TEXT, ROW_CANCEL, ROW_CLOSE = (100, _ROW_Y), (_RIGHT - 46, _ROW_Y), (_RIGHT - 25, _ROW_Y)

# What the toolkit records for its own file chooser wherever it is used,
# none of it naming what was saved (checked below): its settings (dconf), an
# empty recent-files list that it writes even with recent files turned off,
# and the folder where it looks for bookmarks.
# What a platform library writes that the program cannot prevent: asked what
# a download's type is, the engine's sandboxed page process has GStreamer
# list its media plugins, in a registry under the cache folder that the
# engine's sandbox binds for it (pointed elsewhere, the process stops
# answering). It names no page and no file.
TOOLKIT_RECORDS = (".cache/gstreamer-1.0", ".cache/gstreamer-1.0/registry.x86_64.bin")


def setUpModule():
    global display, server
    display = Session.display = Display()
    link = lambda target: colour_page(BLUE, "<a href='%s' style='display:block;height:100vh'>"
                                            "file</a>" % target)
    server = Server({
        "/page": link("/report.bin"),
        "/report.bin": attachment("report.bin", PAYLOAD),
        # Bytes the engine cannot show, without a name or a disposition.
        "/raw": ("application/octet-stream", PAYLOAD),
        "/slow.bin": attachment("slow.bin", PAYLOAD * 30, slow=True),
        "/cut.bin": attachment("cut.bin", PAYLOAD, announced=len(PAYLOAD) * 3, cut=True),
        "/cut-chunks.bin": attachment("cut-chunks.bin", PAYLOAD, chunked=True, cut=True),
    })


def tearDownModule():
    server.close()
    display.close()


class Driving:
    """What a person does with the chooser and the strip."""

    def start_download(self, path):
        """Follows the link to a file; the chooser comes up."""
        b = self.browser
        b.type_address(server.url(path))
        chooser = wait_until(lambda: display.windows("Save File"), 10)
        self.assertTrue(chooser, "no file chooser for " + path)
        display.xdotool("windowactivate", "--sync", chooser[0])
        time.sleep(0.3)
        return chooser[0]

    def choose(self, path=None):
        """Types the full path into the chooser's name field (or keeps its
        suggestion) and saves."""
        if path:
            display.xdotool("key", "ctrl+a")
            display.xdotool("type", "--delay", "2", path)
        # A Return may only take the name field's completion: then one more.
        for _ in range(2):
            display.xdotool("key", "Return")
            if wait_until(lambda: not display.windows("Save File"), 2):
                return

    def row_text(self):
        b = self.browser
        x, y = b.at(ROW_TEXT)
        display.xdotool("mousemove", str(x), str(y), "click", "--repeat", "3", "1")
        display.xdotool("key", "ctrl+c")
        time.sleep(0.2)
        return display.run("xclip", "-o", "-selection", "clipboard")

    def wait_word(self, *words, timeout=15):
        text = wait_until(lambda: (lambda t: t if all(w in t for w in words) else None)(
            self.row_text()), timeout)
        self.assertTrue(text, "%r not in the strip: %r" % (words, self.row_text()))
        return text

    def close_row(self):
        self.browser.click(ROW_CLOSE)
        time.sleep(0.3)



class Downloads(Driving, Session):
    def test_1_saved_where_the_person_chose(self):
        b = self.browser
        home = b.home
        # The person's Downloads folder, as the desktop names it.
        downloads = os.path.join(home, "Downloaded files")
        os.makedirs(downloads)
        os.makedirs(os.path.join(home, ".config"), exist_ok=True)
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloaded files"\n')
        self.addCleanup(os.unlink, os.path.join(home, ".config", "user-dirs.dirs"))
        cases = [
            # what, the address, where the chooser is told to save, where it lands
            ("the server's name, in Downloads", "/report.bin", None,
             os.path.join(downloads, "report.bin")),
            ("a path typed in", "/report.bin", os.path.join(home, "typed.bin"),
             os.path.join(home, "typed.bin")),
            ("a response the engine cannot show", "/raw", os.path.join(home, "raw.bin"),
             os.path.join(home, "raw.bin")),
        ]
        for what, address, typed, lands in cases:
            with self.subTest(what):
                self.start_download(address)
                self.choose(typed)
                self.wait_word("Saved", lands)
                with open(lands, "rb") as f:
                    self.assertEqual(f.read(), PAYLOAD)
                self.close_row()

    def test_2_ends_that_leave_no_file(self):
        b = self.browser
        with tempfile.TemporaryDirectory() as folder:
            locked = os.path.join(folder, "locked")
            os.mkdir(locked)
            os.chmod(locked, stat.S_IRUSR | stat.S_IXUSR)
            try:
                self.ends(folder, locked)
            finally:
                os.chmod(locked, stat.S_IRWXU)

    def ends(self, folder, locked):
        b = self.browser
        if True:
            cases = [
                # what, address, target, the strip's words, how it is ended
                ("cancelled mid-way", "/slow.bin", os.path.join(folder, "slow.bin"),
                 ["Cancelled", "slow.bin"], "cancel"),
                ("connection lost", "/cut.bin", os.path.join(folder, "cut.bin"),
                 ["cut.bin", "connection was lost"], None),
                ("connection lost within a chunk", "/cut-chunks.bin",
                 os.path.join(folder, "cut-chunks.bin"), ["cut-chunks.bin", "connection was lost"],
                 None),
                # Not even root may create files there.
                ("unwritable folder", "/report.bin", "/sys/report.bin",
                 ["report.bin", "/sys\u2069 cannot be written to"], None),
            ]
            if os.geteuid() != 0:
                cases.append(("folder without write permission", "/report.bin",
                              os.path.join(locked, "report.bin"),
                              ["report.bin", "cannot be written to"], None))
            for what, address, target, words, end in cases:
                with self.subTest(what):
                    self.start_download(address)
                    self.choose(target)
                    if end == "cancel":
                        self.assertTrue(wait_until(
                            lambda: any(f.startswith("slow.bin") for f in os.listdir(folder)), 5))
                        b.click(ROW_CANCEL)
                    self.wait_word(*words)
                    self.assertEqual(os.listdir(folder), ["locked"])
                    self.assertFalse(os.path.exists("/sys/report.bin"))
                    self.close_row()

    def confirmation(self):
        """Saves onto a file that exists; waits for the toolkit's question
        (a window with no title of its own) to take the focus."""
        active = lambda: display.xdotool("getactivewindow", "getwindowname").strip()
        for _ in range(3):
            # The first Return may only take the name field's completion.
            display.xdotool("key", "Return")
            if wait_until(lambda: active() == "", 2):
                return True
        return False

    def test_3_an_existing_file_is_replaced_only_when_confirmed(self):
        b = self.browser
        target = os.path.join(b.home, "existing.bin")
        with open(target, "wb") as f:
            f.write(b"the person's own")
        for answer, content in (("Escape", b"the person's own"), ("Return", PAYLOAD)):
            with self.subTest(answer=answer):
                self.start_download("/report.bin")
                display.xdotool("key", "ctrl+a")
                display.xdotool("type", "--delay", "2", target)
                self.assertTrue(self.confirmation(), "the chooser did not ask before replacing")
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), b"the person's own")
                display.xdotool("key", answer)
                if answer == "Escape":
                    # Back in the chooser; closing it saves nothing.
                    time.sleep(0.5)
                    display.xdotool("key", "Escape")
                    self.assertTrue(wait_until(lambda: not display.windows("Save File"), 5))
                    time.sleep(1)
                else:
                    self.wait_word("Saved", target)
                    self.close_row()
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), content)

    def test_4_declining_the_chooser_saves_nothing(self):
        b = self.browser
        ours = lambda: [f for f in b.kept_files() if f not in TOOLKIT_RECORDS]
        before = ours()
        self.start_download("/report.bin")
        display.xdotool("key", "Escape")
        self.assertTrue(wait_until(lambda: not display.windows("Save File"), 5))
        time.sleep(1)
        self.assertEqual(ours(), before)

    def test_5_the_menu_saves_through_the_same_chooser(self):
        b = self.browser
        b.type_address(server.url("/page"))
        self.assertTrue(b.wait_colour(BLUE))
        x, y = b.at((300, 120))
        # Download Linked File: the link menu's second item.
        display.xdotool("mousemove", str(x), str(y), "click", "3", "sleep", "0.5",
                        "key", "Down", "Down", "Return")
        chooser = wait_until(lambda: display.windows("Save File"), 10)
        self.assertTrue(chooser)
        display.xdotool("windowactivate", "--sync", chooser[0])
        self.choose(os.path.join(b.home, "linked.bin"))
        self.wait_word("Saved", "linked.bin")
        with open(os.path.join(b.home, "linked.bin"), "rb") as f:
            self.assertEqual(f.read(), PAYLOAD)
        self.close_row()

    def test_z_nothing_else_is_written(self):
        b = self.browser
        self.assertEqual(b.close_window(), 0, b.output())
        saved = {"Downloaded files", "Downloaded files/report.bin", "typed.bin", "raw.bin",
                 "existing.bin", "linked.bin"}
        kept = set(b.kept_files())
        self.assertEqual(kept - saved - set(TOOLKIT_RECORDS), set())
        self.assertEqual([f for f in kept if "wkdownload" in f], [])
        recent = os.path.join(b.home, ".local/share/recently-used.xbel")
        if os.path.exists(recent):
            with open(recent) as f:
                self.assertNotIn("<bookmark ", f.read())


def can_mount_a_small_disk(folder):
    return os.geteuid() == 0 and subprocess.run(
        ["unshare", "-m", "--propagation", "private", "mount", "-t", "tmpfs", "-o", "size=64k",
         "tmpfs", folder], capture_output=True).returncode == 0


class FullDisk(Driving, unittest.TestCase):
    """A disk with no room: the program runs with a tiny file system of its own."""

    def test_a_full_disk_says_so_and_leaves_nothing(self):
        folder = tempfile.mkdtemp(prefix="bongeszo-disk-")
        self.addCleanup(os.rmdir, folder)
        if not can_mount_a_small_disk(folder):
            self.skipTest("needs root's right to mount a small file system of its own")
        wrapper = os.path.join(tempfile.mkdtemp(prefix="bongeszo-wrap-"), "bongeszo")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec unshare -m --propagation private sh -c "
                    "'mount -t tmpfs -o size=64k tmpfs \"%s\" && exec \"$0\" \"$@\"' \"%s\" \"$@\"\n"
                    % (folder, os.path.abspath(harness.PROGRAM)))
        os.chmod(wrapper, 0o755)
        self.addCleanup(lambda: (os.unlink(wrapper), os.rmdir(os.path.dirname(wrapper))))
        program, harness.PROGRAM = harness.PROGRAM, wrapper
        try:
            b = Browser(display)
        finally:
            harness.PROGRAM = program
        self.addCleanup(b.cleanup)
        b.wait_window()
        self.browser = b
        self.start_download("/report.bin")
        self.choose(os.path.join(folder, "report.bin"))
        self.wait_word("report.bin", "the disk is full")
        listing = subprocess.run(["nsenter", "-t", str(b.pids("bongeszo")[0]), "-m", "ls", "-A",
                                  folder], capture_output=True, text=True).stdout
        self.assertEqual(listing.split(), [])


if __name__ == "__main__":
    unittest.main()
