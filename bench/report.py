#!/usr/bin/python3
"""The benchmark's report: medians with their range, the ratios to the bare
engine, the table, report.md and the chart. Run on its own, it writes the
report and the chart again from a results.json."""

import importlib.util
import json
import os
import shutil
import statistics
import sys
import tempfile

ROLES = ("program", "floor", "plain", "chromium", "epiphany")  # as measure.py names them
PEERS = ("chromium", "epiphany")

LAUNCH = [
    ("launch_mapped", "launch: window mapped", "ms"),
    ("launch_drawn", "launch: address box drawn", "ms"),
    ("launch_typing", "launch: typed probe visible", "ms"),
    ("address_launch", "launch with an address: page painted", "ms"),
]
ENTER = [
    ("first_enter", "first Enter -> paint (small)", "ms"),
    ("enter_small", "later Enter -> paint (small)", "ms"),
    ("enter_big", "later Enter -> paint (1 MB)", "ms"),
    ("nav_median", "navigation Enter -> paint, median", "ms"),
    ("nav_p95", "navigation Enter -> paint, p95", "ms"),
    ("article", "article, 30 images -> painted", "ms"),
]
DOCS = [
    ("docs_index_paint", "docs' library index: Enter -> first paint", "ms"),
    ("docs_index_stable", "docs' library index: Enter -> stable", "ms"),
    ("docs_index_cpu", "docs' library index: CPU while loading", "CPU s"),
    ("docs_long_paint", "docs' longest page: Enter -> first paint", "ms"),
    ("docs_long_stable", "docs' longest page: Enter -> stable", "ms"),
    ("docs_long_cpu", "docs' longest page: CPU while loading", "CPU s"),
    ("docs_scroll_cpu", "docs' longest page: scrolling, 60 wheel steps", "CPU s"),
]
CPU = [
    ("scroll_cpu", "scrolling, 60 wheel steps", "CPU s"),
    ("animation_cpu", "CSS animation", "CPU %"),
    ("animation_fps", "CSS animation, frames", "fps"),
    ("idle_cpu", "idle, a page shown, the first seconds", "CPU ms/s"),
    ("rest_cpu", "at rest, a page shown", "CPU ms/s"),
]
MEMORY = [
    ("mem_start", "PSS after start", "MiB"),
    ("mem_first_page", "PSS after first page", "MiB"),
    ("mem_after_navs", "PSS after navigations", "MiB"),
    ("mem_start_anon", "PSS anon after start", "MiB"),
    ("mem_first_page_anon", "PSS anon after first page", "MiB"),
    ("mem_after_navs_anon", "PSS anon after navigations", "MiB"),
]
WALK = [
    ("walk_start", "pages typed one after another: PSS at the start", "MiB"),
    ("walk_peak", "pages typed one after another: PSS at the peak", "MiB"),
    ("walk_end", "pages typed one after another: PSS at the end", "MiB"),
    ("walk_seconds", "pages typed one after another: time", "s"),
]
BY_PROCESS = [
    ("%s_%s" % (moment, kind), "%s: %s" % (title, name), "MiB")
    for moment, title in (("mem_start", "PSS after start"), ("mem_first_page", "PSS after first page"))
    for kind, name in (("program", "program's process"), ("web", "web processes"),
                       ("network", "network process"))
]
ALL_METRICS = LAUNCH + ENTER + DOCS + CPU + MEMORY + WALK + BY_PROCESS


def values(runs, role, key):
    """round -> value of the role's good runs."""
    return {r["round"]: r[key] for r in runs
            if r["role"] == role and r["ok"] and r.get(key) is not None}


def paired_ratio(runs, key, role):
    """The median over the rounds of role / floor in the same round: the
    machine's speed drifts over a run, the pairs do not."""
    mine, floor = values(runs, role, key), values(runs, "floor", key)
    ratios = [mine[n] / floor[n] for n in mine if floor.get(n)]
    return statistics.median(ratios) if ratios else None


def summarise(runs):
    out = {}
    for key, _, _ in ALL_METRICS:
        out[key] = {}
        for role in ROLES:
            vals = list(values(runs, role, key).values())
            if vals:
                out[key][role] = {"median": statistics.median(vals), "min": min(vals),
                                  "max": max(vals), "n": len(vals)}
        out[key]["ratio"] = paired_ratio(runs, key, "program")
        out[key]["plain_ratio"] = paired_ratio(runs, key, "plain")
        for peer in PEERS:
            out[key][peer + "_ratio"] = paired_ratio(runs, key, peer)
    return out


def growth(runs, role):
    """Median over the rounds of a run's PSS after the navigations over its
    PSS after the first page."""
    g = [r["mem_after_navs"] / r["mem_first_page"] for r in runs
         if r["role"] == role and r["ok"] and r.get("mem_first_page") and r.get("mem_after_navs")]
    return statistics.median(g) if g else None


def guards(data):
    """(what, figure, limit, held) of what every change must keep."""
    runs, summary = data["runs"], data["summary"]
    out = []

    def add(what, value, limit):
        out.append((what, value, limit, None if value is None else value <= limit))

    add("launch -> window, of the bare engine's", summary["launch_mapped"]["ratio"], 1.0)
    add("first Enter, of the bare engine's", summary["first_enter"]["ratio"], 0.10)
    add("later Enter, of the bare engine's", summary["enter_small"]["ratio"], 1.0)
    add("memory after the first page, of the bare engine's", summary["mem_first_page"]["ratio"], 0.6)
    add("growth over the navigations (after / first page)", growth(runs, "program"), 1.1)
    idle = [r["mem_start"] / f["mem_first_page"] for r in runs for f in runs
            if r["role"] == "program" and f["role"] == "floor" and r["round"] == f["round"]
            and r["ok"] and f["ok"] and r.get("mem_start") and f.get("mem_first_page")]
    add("idle memory, of the bare engine's after its first page",
        statistics.median(idle) if idle else None, 0.8)
    floor_rest = summary.get("rest_cpu", {}).get("floor")
    mine = summary.get("rest_cpu", {}).get("program")
    if mine and floor_rest:
        add("CPU at rest beyond the bare engine's (ms/s)", mine["median"] - floor_rest["median"], 0.5)
    return out


def guard_lines(data):
    lines = ["| guard | figure | limit | held |", "|---|---|---|---|"]
    for what, value, limit, held in guards(data):
        lines.append("| %s | %s | %s | %s |" % (what, "-" if value is None else "%.2f" % value,
                                                "%.2f" % limit,
                                                "-" if held is None else "yes" if held else "NO"))
    return lines


def fmt(v, unit):
    if v is None:
        return "-"
    if unit in ("CPU s", "CPU ms/s"):
        return "%.2f" % v
    return ("%.1f" % v) if unit == "MiB" or v < 100 else ("%.0f" % v)


def ratio(v):
    return "%.2f" % v if v else "-"


NAMES = {"program": "program", "floor": "floor", "plain": "plain window",
         "chromium": "Chromium", "epiphany": "GNOME Web"}


def present(summary):
    """The roles with any figure."""
    return [role for role in ROLES if any(summary[k].get(role) for k, _, _ in ALL_METRICS)]


def head(summary):
    roles = present(summary)
    return (["metric", "unit"] + ["%s median [min..max]" % NAMES[r] for r in roles]
            + ["%s/floor" % NAMES[r] for r in roles if r != "floor"])


def table_rows(summary):
    rows = []
    roles = present(summary)
    for key, title, unit in ALL_METRICS:
        s = summary[key]
        if not any(s.get(r) for r in roles):
            continue
        cells = [title, unit]
        for role in roles:
            m = s.get(role)
            cells.append("%s [%s..%s]" % (fmt(m["median"], unit), fmt(m["min"], unit),
                                          fmt(m["max"], unit)) if m else "-")
        for role in roles:
            if role != "floor":
                cells.append(ratio(s["ratio" if role == "program" else role + "_ratio"]))
        rows.append(cells)
    return rows


def print_table(summary, data=None):
    HEAD = head(summary)
    rows = [HEAD] + table_rows(summary)
    widths = [max(len(r[i]) for r in rows) for i in range(len(HEAD))]
    for n, r in enumerate(rows):
        print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))))
        if n == 0:
            print("  ".join("-" * w for w in widths))
    if data:
        print()
        for line in guard_lines(data):
            print(line)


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
    import measure  # for what it says of itself

    runs = data["runs"]
    HEAD = head(data["summary"])
    lines = ["# Benchmark: bongeszo against the bare engine and its peers", ""]
    lines.append("%s; %d round(s), %d navigations per run; program `%s`, floor `%s`, plain window `%s`."
                 % (data["started"], data["rounds"], data["navigations"], data["program"],
                    data["floor"], data.get("plain", "-")))
    lines.append("Machine: %s, %d CPUs, WebKitGTK %s." % (data["machine"], data["cpus"],
                                                         data["webkit"]))
    if "load" in data:
        rounds = "; ".join("%.1f -> %.1f" % tuple(l) for l in data.get("round_load", []))
        lines.append("Load average (1 min) at the start: %.1f; at each round's start and end: %s."
                     % (data["load"][0], rounds or "-"))
    peers = [NAMES[p] for p in data.get("peers", [])]
    lines.append("Peers measured: %s." % (", ".join(peers) if peers else "none"))
    for note in data.get("notes", []):
        lines.append("Note: %s." % note)
    lines.append("Ratios are medians of the ratios within each round.")
    lines.append("")
    lines += ["## Guards", ""] + guard_lines(data) + [""]
    lines.append("| " + " | ".join(HEAD) + " |")
    lines.append("|" + "---|" * len(HEAD))
    for row in table_rows(data["summary"]):
        lines.append("| " + " | ".join(row) + " |")
    lines += ["", "![chart](bench.png)", ""]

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
    side_by_side("CPU by process while scrolling (medians, CPU s)", "scroll_cpu_parts", "CPU s",
                 "process")
    side_by_side("CPU by process while the docs' longest page scrolls (medians, CPU s)",
                 "docs_scroll_cpu_parts", "CPU s", "process")
    side_by_side("CPU by process during the animation (medians, CPU s)", "animation_cpu_parts",
                 "CPU s", "process")
    lines += ["## Runs", "", "| round | role | ok | exit | close ms | note |",
              "|---|---|---|---|---|---|"]
    for r in runs:
        note = r.get("error") or r.get("note") or ""
        if r.get("left_behind"):
            note += " left behind: " + ", ".join(r["left_behind"])
        lines.append("| %d | %s | %s | %s | %s | %s |" % (
            r["round"], r["role"] + (" (address)" if r.get("mode") == "address" else ""),
            "yes" if r["ok"] else "NO", r.get("exit_status", "-"),
            fmt(r.get("close_ms"), "ms"), note.strip()))
    lines += ["", "## How it is measured", "", "```", measure.__doc__.strip(), "```"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


COLOURS = {"program": "#3465a4", "floor": "#babdb6", "plain": "#4e9a06", "chromium": "#f57900",
           "epiphany": "#75507b"}
LABELS = {"program": "bongeszo", "floor": "bare engine", "plain": "plain GTK window (limit)",
          "chromium": "Chromium", "epiphany": "GNOME Web"}


def tick(key, title):
    """A metric's name under its bars: the panel's title says the rest."""
    if key.endswith(("_program", "_web", "_network")):
        moment, part = title.split(": ")
        return part + "\n" + moment.replace("PSS ", "")
    short = {"animation_cpu": "CPU %", "animation_fps": "frames a second"}
    if key in short:
        return short[key]
    return (title.split(": ", 1)[-1].replace(" -> ", "\n-> ").replace(", ", "\n")
            .replace(" after ", "\nafter "))


def draw_panel(ax, summary, title, metrics):
    metrics = [m for m in metrics if any(summary[m[0]].get(r) for r in ROLES)]
    xs = range(len(metrics))
    bars_of = [r for r in ("program", "floor") + PEERS
               if any(summary[k].get(r) for k, _, _ in metrics)]
    width = 0.8 / max(1, len(bars_of))
    for n, role in enumerate(bars_of):
        off = -0.4 + width * (n + 0.5)
        med, lo, hi = [], [], []
        for key, _, _ in metrics:
            m = summary[key].get(role)
            med.append(m["median"] if m else 0)
            lo.append(m["median"] - m["min"] if m else 0)
            hi.append(m["max"] - m["median"] if m else 0)
        bars = ax.bar([x + off for x in xs], med, width, yerr=[lo, hi], capsize=2,
                      color=COLOURS[role], label=LABELS[role], ecolor="#2e3436")
        for b, v, top, (key, _, unit) in zip(bars, med, hi, metrics):
            text = fmt(v, unit)
            r = summary[key]["ratio" if role == "program" else role + "_ratio"] \
                if role != "floor" else None
            if r:
                text += "\n×%.2f" % r
            # above the whisker, so that the range does not cross the figure
            ax.annotate(text, (b.get_x() + b.get_width() / 2, v + top), ha="center", va="bottom",
                        fontsize=7, xytext=(0, 2), textcoords="offset points")
    # the plain window, where it has the figure, as a limit line across both bars
    for x, (key, _, unit) in zip(xs, metrics):
        m = summary[key].get("plain")
        if m and m["median"] > 0:
            ax.hlines(m["median"], x - 0.45, x + 0.45, colors=COLOURS["plain"],
                      linestyles="dashed", label=LABELS["plain"])
            ax.annotate("%s ×%s" % (fmt(m["median"], unit), ratio(summary[key]["plain_ratio"])),
                        (x - 0.45, m["median"]), ha="left", va="top", fontsize=7,
                        xytext=(1, -2), textcoords="offset points", color=COLOURS["plain"],
                        bbox={"boxstyle": "square,pad=0.1", "fc": "white", "ec": "none"})
    ax.set_xticks(list(xs))
    ax.set_xticklabels([tick(key, t) for key, t, _ in metrics], fontsize=8)
    ax.set_title(title, fontsize=10)


def draw_chart(summary, path):
    # matplotlib keeps a font cache in the caller's home unless told otherwise
    config = tempfile.mkdtemp(prefix="bongeszo-mpl-")
    os.environ["MPLCONFIGDIR"] = config
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        fig = plt.figure(figsize=(24, 16), constrained_layout=True)
        top, middle, bottom = fig.subfigures(3, 1)
        axes = top.subplots(1, 2, gridspec_kw={"width_ratios": [4, 6]})
        draw_panel(axes[0], summary, "Launch (ms)", LAUNCH)
        draw_panel(axes[1], summary, "Enter -> paint (ms)", ENTER)
        mid = middle.subplots(1, 5, gridspec_kw={"width_ratios": [4, 3, 1.2, 2.4, 1.2]})
        draw_panel(mid[0], summary, "Python's documentation (ms)",
                   [m for m in DOCS if m[2] == "ms"])
        draw_panel(mid[1], summary, "... CPU: loading, scrolling (CPU s)",
                   [m for m in DOCS if m[2] == "CPU s"])
        draw_panel(mid[2], summary, "Scrolling (CPU s)", CPU[:1])
        draw_panel(mid[3], summary, "CSS animation", CPU[1:3])
        draw_panel(mid[4], summary, "Idle (CPU ms/s)", CPU[3:])
        handles = {}
        for ax in list(axes) + list(mid):
            handles.update(zip(*reversed(ax.get_legend_handles_labels())))
        bottom_axes = bottom.subplots(1, 3, gridspec_kw={"width_ratios": [6, 3, 6]})
        draw_panel(bottom_axes[0], summary, "Memory, PSS of the process tree (MiB)", MEMORY)
        draw_panel(bottom_axes[1], summary, "Pages typed one after another, PSS (MiB)", WALK[:3])
        draw_panel(bottom_axes[2], summary, "Memory by process, PSS (MiB)", BY_PROCESS)
        top.legend(handles.values(), handles.keys(), loc="upper center", ncol=6, fontsize=9)
        top.suptitle(" ", fontsize=14)  # room for the legend
        fig.savefig(path, dpi=100)
        plt.close(fig)
    finally:
        shutil.rmtree(config, ignore_errors=True)


SYSTEM_PYTHON = "/usr/bin/python3"


def on_system_python(*modules):
    """Debian's python3-xlib and python3-matplotlib are the system
    interpreter's: an interpreter of its own (say, under a version manager)
    that lacks them hands this program over to it."""
    if all(importlib.util.find_spec(m) for m in modules):
        return
    if os.path.exists(SYSTEM_PYTHON) and os.path.realpath(SYSTEM_PYTHON) != os.path.realpath(sys.executable):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    sys.exit("error: needs the python modules %s (scripts/setup installs them)" % ", ".join(modules))


def chart(summary, path):
    try:
        draw_chart(summary, path)
        return True
    except ImportError:
        print("error: the chart needs python3-matplotlib", file=sys.stderr)
        return False


def write(data, out):
    """report.md and bench.png in out; whether the chart was drawn."""
    write_report(os.path.join(out, "report.md"), data)
    return chart(data["summary"], os.path.join(out, "bench.png"))


def main(argv):
    on_system_python("matplotlib")
    if len(argv) != 1:
        print("usage: report.py RESULTS_JSON (report.md and bench.png go beside it)",
              file=sys.stderr)
        return 2
    with open(argv[0]) as f:
        data = json.load(f)
    data["summary"] = summarise(data["runs"])
    return 0 if write(data, os.path.dirname(os.path.abspath(argv[0]))) else 1


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main(sys.argv[1:]))
