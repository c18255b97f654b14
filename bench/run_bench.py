#!/usr/bin/python3
"""Benchmark: bongeszo against the bare engine (bongeszo-floor) and a plain
GTK window (bongeszo-plain), in interleaved rounds. measure.py says what is
measured and how; report.py makes the table, report.md and the chart."""

import argparse
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing of a run lands in the source tree
import report  # noqa: E402

report.on_system_python("Xlib", "matplotlib")
import measure  # noqa: E402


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
    return args


def main():
    args = options()
    binaries = [("program", args.program), ("floor", args.floor)]
    if args.plain:
        binaries.append(("plain", args.plain))
    os.makedirs(args.out, exist_ok=True)
    logdir = os.path.join(args.out, "logs")
    shutil.rmtree(logdir, ignore_errors=True)
    os.makedirs(logdir)
    workdir = tempfile.mkdtemp(prefix="bongeszo-bench-")
    server, pages = measure.page_server()
    data = {"started": time.strftime("%Y-%m-%d %H:%M:%S"), "rounds": args.rounds,
            "navigations": args.navigations, "machine": platform.platform(),
            "cpus": os.cpu_count(), "webkit": webkit_version(), "runs": []}
    data.update((role, os.path.realpath(b)) for role, b in binaries)
    hot_files = set()
    began = time.monotonic()

    def run(role, binary, round_no, navigations):
        return measure.Run(args, server, pages, role, binary, round_no, workdir, logdir,
                           navigations, hot_files).execute()

    try:
        if args.warmup:
            for role, binary in binaries:
                r = run(role, binary, 0, 3)
                print("warm-up %-7s %s" % (role, "ok" if r["ok"] else "FAILED: " + r["error"]),
                      flush=True)
        for n in range(1, args.rounds + 1):
            for role, binary in binaries:
                t = time.monotonic()
                r = run(role, binary, n, args.navigations)
                data["runs"].append(r)
                status = "ok" if r["ok"] else "FAILED: " + r["error"]
                print("round %d %-7s %5.1f s  %s" % (n, role, time.monotonic() - t, status),
                      flush=True)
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
    report.print_table(data["summary"])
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
