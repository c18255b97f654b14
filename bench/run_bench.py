#!/usr/bin/python3
"""Benchmark: bongeszo against the bare engine (bongeszo-floor), a plain GTK
window (bongeszo-plain) and, where installed, Chromium and GNOME Web, in
interleaved rounds. measure.py says what is measured and how, pages.py what
is served; report.py makes the table, report.md and the chart."""

import argparse
import json
import os
import platform
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing of a run lands in the source tree
import report  # noqa: E402

report.on_system_python("Xlib", "matplotlib")
import measure  # noqa: E402
import pages as pages_module  # noqa: E402


def webkit_version():
    try:
        return subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], text=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.strip() or "?"
    except OSError:
        return "?"


def options():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    ap.add_argument("--program", required=True, help="the browser executable")
    ap.add_argument("--floor", required=True, help="the bare engine (bongeszo-floor)")
    ap.add_argument("--plain", help="the plain GTK window (bongeszo-plain); "
                                    "by default the one beside --floor, where there is one")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--navigations", type=int, default=200)
    ap.add_argument("--animation-seconds", type=float, default=3.0,
                    help="how long the animation's CPU and frames are counted")
    ap.add_argument("--out", default=os.path.join(here, "results"))
    ap.add_argument("--idle-seconds", type=float, default=10.0,
                    help="how long the idle CPU is counted with the first page shown")
    ap.add_argument("--rest-after", type=float, default=15.0,
                    help="seconds after the run's last page was typed when the CPU at rest is counted")
    ap.add_argument("--walk", type=int, default=300,
                    help="pages of the documentation typed one after another in the first round")
    ap.add_argument("--peers", default="auto",
                    help="comma-separated peers to measure (chromium, epiphany), 'auto' for "
                         "those installed, 'none'")
    ap.add_argument("--no-warmup", dest="warmup", action="store_false",
                    help="skip the unrecorded warm-up run of each binary")
    ap.add_argument("--cold", dest="warm_cache", action="store_false",
                    help="do not read the binaries' mapped files into the page cache before each run")
    args = ap.parse_args()
    if args.plain is None:
        beside = os.path.join(os.path.dirname(args.floor), "bongeszo-plain")
        args.plain = beside if os.access(beside, os.X_OK) else None
    for tool in ("Xvfb", "xdotool", "dbus-run-session"):
        if not shutil.which(tool):
            ap.error("%s is not installed" % tool)
    for b in (args.program, args.floor, args.plain):
        if b and not os.access(b, os.X_OK):
            ap.error("%s is not an executable" % b)
    installed = measure.installed_peers()
    wanted = (installed if args.peers == "auto" else
              [] if args.peers == "none" else [p.strip() for p in args.peers.split(",") if p.strip()])
    args.peer_note = None
    for p in wanted:
        if p not in measure.PEERS:
            ap.error("unknown peer %s (known: %s)" % (p, ", ".join(measure.PEERS)))
    missing = [p for p in wanted if p not in installed]
    wanted = [p for p in wanted if p in installed]
    if wanted and not own_network():
        args.peer_note = ("peers left out: they run only in a network namespace of the "
                          "benchmark's own, which needs root")
        wanted = []
    elif wanted and os.geteuid() == 0:
        try:
            pwd.getpwnam(measure.PEER_USER)
        except KeyError:
            args.peer_note = ("peers left out: they run as the user %s, which scripts/setup "
                              "--tests makes" % measure.PEER_USER)
            wanted = []
    if missing and not args.peer_note:
        args.peer_note = "not installed, so not measured: " + ", ".join(missing)
    args.peers = wanted
    return args


NAMESPACE_MARK = "BONGESZO_BENCH_OWN_NETWORK"


def own_network():
    """Whether this process runs in a network namespace of its own with only
    loopback up: as root, the benchmark starts itself again inside one, so
    that whatever a peer sends by itself reaches no other machine."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        return True
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        return False
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    sys.stdout.flush()
    code = subprocess.call(["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$@"',
                            "sh", sys.executable] + sys.argv, env=env)
    sys.exit(code)


def main():
    args = options()
    binaries = [("program", args.program), ("floor", args.floor)]
    if args.plain:
        binaries.append(("plain", args.plain))
    binaries += [(p, measure.PEERS[p][0]) for p in args.peers]
    address = measure.takes_address(args.program)
    os.makedirs(args.out, exist_ok=True)
    logdir = os.path.join(args.out, "logs")
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    workdir = tempfile.mkdtemp(prefix="bongeszo-bench-")
    if args.peers and os.geteuid() == 0:
        os.chmod(workdir, 0o711)  # the peers' user reaches the homes given to it inside
    server, pages, docs = pages_module.page_server()
    notes = []
    if args.peer_note:
        notes.append(args.peer_note)
    if not address:
        notes.append("the program takes no address on its command line: its launch with an "
                     "address is not measured")
    if not docs:
        notes.append("python3-doc is not installed: no real documents measured")
    data = {"started": time.strftime("%Y-%m-%d %H:%M:%S"), "rounds": args.rounds,
            "navigations": args.navigations, "machine": platform.platform(),
            "cpus": os.cpu_count(), "webkit": webkit_version(), "runs": [],
            "peers": args.peers, "notes": notes, "load": os.getloadavg(),
            "walk": args.walk if docs else 0}
    for note in notes:
        print("note:", note, flush=True)
    data.update((role, os.path.realpath(b)) for role, b in binaries)
    hot_files = set()
    began = time.monotonic()

    def run(role, binary, round_no, navigations, with_address=False):
        return measure.Run(args, server, pages, role, binary, round_no, workdir, logdir,
                           navigations, hot_files, address=with_address,
                           walk=args.walk if round_no == 1 else 0, docs=docs).execute()

    try:
        if args.warmup:
            for role, binary in binaries:
                r = run(role, binary, 0, 3)
                print("warm-up %-7s %s" % (role, "ok" if r["ok"] else "FAILED: " + r["error"]),
                      flush=True)
        for n in range(1, args.rounds + 1):
            loads = [os.getloadavg()[0]]
            for with_address in (False, True):
                for role, binary in binaries:
                    if with_address and role == "program" and not address:
                        continue
                    t = time.monotonic()
                    r = run(role, binary, n, args.navigations, with_address)
                    data["runs"].append(r)
                    status = "ok" if r["ok"] else "FAILED: " + r["error"]
                    print("round %d %-8s %-8s %5.1f s  %s" % (
                        n, role, "address" if with_address else "", time.monotonic() - t, status),
                        flush=True)
            loads.append(os.getloadavg()[0])
            data.setdefault("round_load", []).append(loads)
    finally:
        server.close()
        shutil.rmtree(workdir, ignore_errors=True)
    data["seconds"] = time.monotonic() - began
    data["summary"] = report.summarise(data["runs"])

    json_path = os.path.join(args.out, "results.json")
    with open(json_path, "w") as f:
        json.dump(data, f, indent=1)
    charted = report.write(data, args.out)
    print()
    report.print_table(data["summary"], data)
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
