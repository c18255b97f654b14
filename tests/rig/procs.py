"""A process tree read from /proc: who is in it, what each holds in memory
(PSS) and how much CPU it has used. Only the caller's own processes are
read, so none of it needs root."""

import os

TICKS = os.sysconf("SC_CLK_TCK")


def children(pid):
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                found.extend(int(x) for x in f.read().split())
        except OSError:
            pass
    return found


def tree(pid):
    """pid and its descendants, pid first."""
    seen, todo = [], [pid]
    while todo:
        p = todo.pop()
        if p not in seen:
            seen.append(p)
            todo.extend(children(p))
    return seen


def _stat(pid):
    """The fields of /proc/PID/stat after the command name, or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def alive(pid):
    fields = _stat(pid)
    return bool(fields) and fields[0] != "Z"


def comm(pid):
    """The kernel's name of the process (15 characters at most), or None."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


def label(pid):
    """A readable name: the program's file name, or for a sandbox wrapper
    "bwrap:" and the program it wraps."""
    name = comm(pid)
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
    except OSError:
        return None
    if name == "bwrap" and b"--" in argv:
        i = argv.index(b"--")
        if i + 1 < len(argv):
            return "bwrap:" + os.path.basename(argv[i + 1].decode(errors="replace"))
    if argv and argv[0]:
        return os.path.basename(argv[0].decode(errors="replace"))
    return name


def kind(name):
    """Which of the engine's processes a label names: web, network or other."""
    if name.endswith("WebKitWebProcess"):
        return "web"
    if name.endswith("WebKitNetworkProcess"):
        return "network"
    return "other"


def pss_kib(pid):
    """(Pss, Pss_Anon) in KiB; zeros for a process that is gone."""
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


def memory(root, main="main process"):
    """PSS of root and its descendants in MiB: (total, anonymous part, by
    label). root itself is called main, whatever its name."""
    total = anon = 0
    parts = {}
    for pid in tree(root):
        kib, anon_kib = pss_kib(pid)
        name = main if pid == root else (label(pid) or "?")
        total += kib
        anon += anon_kib
        parts[name] = parts.get(name, 0) + kib / 1024.0
    return total / 1024.0, anon / 1024.0, parts


def cpu_seconds(root):
    """CPU time (user and system) that root and each descendant has used so far."""
    used = {}
    for pid in tree(root):
        fields = _stat(pid)
        if fields:
            used[pid] = (int(fields[11]) + int(fields[12])) / TICKS
    return used


def mapped_files(root):
    """Regular files mapped by root and its descendants."""
    files = set()
    for pid in tree(root):
        try:
            with open("/proc/%d/maps" % pid) as f:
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
    """Reads files once, so that a launch finds them in the page cache."""
    for path in sorted(paths):
        try:
            with open(path, "rb", buffering=0) as f:
                while f.read(1 << 20):
                    pass
        except OSError:
            pass


def with_marker(marker):
    """The processes whose environment holds marker ("NAME=value"): what a
    start left behind even where it has left the tree."""
    key = marker.encode()
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if key in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
    return found
