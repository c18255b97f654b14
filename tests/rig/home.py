"""A fresh home with its XDG folders, thrown away afterwards, so that what is
started here writes nothing into the home of the person who runs it."""

import os
import shutil
import tempfile

XDG_FOLDERS = {
    "XDG_CONFIG_HOME": ".config",
    "XDG_DATA_HOME": ".local/share",
    "XDG_CACHE_HOME": ".cache",
    "XDG_STATE_HOME": ".local/state",
}
# The folders as a desktop user has them; kept_files() does not count them.
SKELETON = {".local"} | set(XDG_FOLDERS.values())


class Home:
    def __init__(self, prefix="bongeszo-", parent=None):
        self.root = tempfile.mkdtemp(prefix=prefix, dir=parent)
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        for folder in XDG_FOLDERS.values():
            os.makedirs(os.path.join(self.home, folder))
        os.mkdir(self.runtime, 0o700)

    def give_to(self, uid, gid):
        """Hands the folders to the user the program runs as."""
        for top, dirs, files in os.walk(self.root):
            for name in [top] + [os.path.join(top, d) for d in dirs + files]:
                os.chown(name, uid, gid)

    def environment(self):
        env = {name: os.path.join(self.home, folder) for name, folder in XDG_FOLDERS.items()}
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime)
        return env

    def kept_files(self):
        """What was left in the home and its XDG folders, beyond the folders themselves."""
        found = []
        for top, dirs, files in os.walk(self.home):
            for name in dirs + files:
                path = os.path.relpath(os.path.join(top, name), self.home)
                if path not in SKELETON:
                    found.append(path)
        return sorted(found)

    def runtime_entries(self):
        return sorted(os.listdir(self.runtime))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
