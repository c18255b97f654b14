"""The rig's own failure paths, which the suites never meet when all is well:
an X server that does not come up, and what a program leaves running."""

import os
import stat
import tempfile
import time
import unittest

import harness  # noqa: F401  (puts the rig on the path)
import rig
from rig import procs


def script(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


class FakeDisplay:
    name = ":0"


class Rig(unittest.TestCase):
    def setUp(self):
        self.bin = tempfile.mkdtemp(prefix="bongeszo-rig-")
        self.path = os.environ["PATH"]
        self.addCleanup(os.environ.__setitem__, "PATH", self.path)

    def with_xvfb(self, text):
        script(self.bin, "Xvfb", text)
        os.environ["PATH"] = self.bin + os.pathsep + self.path

    def test_an_x_server_that_does_not_come_up_fails_fast_and_says_why(self):
        cases = [
            ("never names a display", "echo starting >&2; exec sleep 60\n", rig.TimedOut, "starting"),
            ("ends at once", "echo cannot open the screen >&2; exit 3\n", RuntimeError,
             "cannot open the screen"),
        ]
        for what, text, error, said in cases:
            with self.subTest(what):
                self.with_xvfb(text)
                began = time.monotonic()
                with self.assertRaises(error) as raised:
                    rig.Display(timeout=1.0)
                self.assertLess(time.monotonic() - began, 5)
                self.assertIn("Xvfb", str(raised.exception))
                self.assertIn(said, str(raised.exception))

    def test_what_a_program_leaves_running_is_ended_at_its_stop(self):
        home = rig.Home("bongeszo-rig-")
        self.addCleanup(home.remove)
        # It starts a process that leaves its tree, then exits.
        program = script(self.bin, "leaves-one-behind",
                         "setsid sleep 300 </dev/null >/dev/null 2>&1 &\nsleep 0.3\n")
        run = rig.Program(program, [], FakeDisplay(), home, os.path.join(home.root, "log"))
        self.assertEqual(run.wait(10), 0)
        stray = [p for p in procs.with_marker(run.marker) if procs.alive(p)]
        self.assertEqual([procs.comm(p) for p in stray], ["sleep"])
        self.assertEqual(run.stop(), ["sleep"])
        self.assertFalse(any(procs.alive(p) for p in stray))

    def test_a_fresh_home_counts_what_is_written_into_it_not_its_folders(self):
        home = rig.Home("bongeszo-rig-")
        self.addCleanup(home.remove)
        self.assertEqual(home.kept_files(), [])
        env = home.environment()
        self.assertTrue(all(os.path.isdir(env[k]) for k in rig.home.XDG_FOLDERS))
        self.assertEqual(stat.S_IMODE(os.stat(env["XDG_RUNTIME_DIR"]).st_mode), 0o700)
        os.makedirs(os.path.join(env["XDG_CACHE_HOME"], "bongeszo"))
        open(os.path.join(home.home, ".bash_history"), "w").close()
        self.assertEqual(home.kept_files(), [".bash_history", ".cache/bongeszo"])


if __name__ == "__main__":
    unittest.main()
