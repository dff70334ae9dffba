#!/usr/bin/env python3
"""Every benchmark of bench/ in one run, as one Markdown table of the client
against its baseline measured in the same run:

  start-up, memory and idle CPU      startup_memory.py against bare_webview
  the start-up steps                 the client's start-up trace (medians)
                                     beside the bare program's first load
  classifier cost, decision latency  orvia_bench_navigation_policy against a
                                     view without the policy
  a file download, the installer     orvia_bench_file_download and
                                     orvia_bench_installer_download against
                                     curl, with the app's memory growth

Run under a display, with the programs built (scripts/bench does both). The
whole process tree runs where it was started, so pin it (taskset) to keep
other work off these cores; client and baseline share the same cores.
"""
import argparse
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


def run(argv, log):
    """Output of `argv`; also kept in `log`. A failing program ends the run."""
    print("  " + " ".join(os.path.basename(a) if i == 0 else a for i, a in enumerate(argv)), file=sys.stderr,
          flush=True)
    done = subprocess.run(argv, capture_output=True, text=True, errors="replace")
    with open(log, "a") as f:
        f.write(f"$ {' '.join(argv)}\n{done.stdout}{done.stderr}\n")
    if done.returncode != 0:
        sys.exit(f"{argv[0]} failed ({done.returncode}); see {log}:\n{done.stderr[-2000:]}")
    return done.stdout


def number(pattern, text):
    found = re.search(pattern, text, re.MULTILINE)
    if found is None:
        sys.exit(f"no figure for /{pattern}/ in:\n{text}")
    return float(found.group(1))


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "—"
    if len(values) == 1:
        return f"{values[0]:.2f}"
    return f"{min(values):.2f} / {statistics.median(values):.2f} / {max(values):.2f}"


def ratio(a, b):
    return a / b if b else None


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, client, baseline, ratios, digits=2):
        cell = (lambda v: "—" if v is None else f"{v:.{digits}f}")
        self.rows.append((figure, cell(client), cell(baseline), spread(ratios)))

    def paired(self, figure, pairs, digits=2):
        """`pairs` of (client, baseline) from the same run each."""
        self.add(figure, statistics.median(c for c, _ in pairs), statistics.median(b for _, b in pairs),
                 [ratio(c, b) for c, b in pairs], digits)

    def markdown(self):
        lines = ["| figure | client | baseline | client / baseline (min / median / max) |", "|---|---|---|---|"]
        lines += [f"| {' | '.join(row)} |" for row in self.rows]
        return "\n".join(lines)


def startup_memory(args, log, table):
    raw = os.path.join(args.out, "startup.json")
    run([sys.executable, os.path.join(ROOT, "bench", "startup_memory.py"), "--build", args.build, "--runs",
         str(args.runs), "--tabs", str(args.tabs), "--idle-wait", str(args.idle_wait), "--idle-window",
         str(args.idle_window), "--startup-runs", str(args.startup_runs), "--json", raw], log)
    with open(raw) as f:
        data = json.load(f)
    full = list(zip(data["client"], data["bare"]))
    starts = full + [(p["client"], p["bare"]) for p in data["startup"]]
    table.paired(f"start-up to first load (s), {len(starts)} starts each", [
        (c["startup_s"], b["startup_s"]) for c, b in starts], 3)
    tabs = args.tabs
    for label, key in (("PSS, 1 tab (MB)", "pss_1_mb"), (f"PSS, {tabs} tabs (MB)", "pss_n_mb")):
        table.paired(label, [(c[key], b[key]) for c, b in full], 1)
    table.paired("memory per extra tab (MB)", [((c["pss_n_mb"] - c["pss_1_mb"]) / (tabs - 1),
                                                (b["pss_n_mb"] - b["pss_1_mb"]) / (tabs - 1)) for c, b in full], 1)
    for label, key in (("idle CPU, 1 tab (% of a core)", "idle_1"), (f"idle CPU, {tabs} tabs (% of a core)",
                                                                      "idle_n")):
        table.paired(label, [(c[key]["percent"]["all"], b[key]["percent"]["all"]) for c, b in full])
    steps = {}
    for c, _ in starts:
        for name, at in c.get("steps", {}).items():
            steps.setdefault(name, []).append(at)
    bare_first = statistics.median(b["startup_s"] for _, b in starts)
    return sorted((statistics.median(v), name) for name, v in steps.items()), bare_first, data


def navigation(args, log, table):
    program = os.path.join(args.build, "orvia_bench_navigation_policy")
    text = run([program, "classifiers"], log)
    for name in ("_esUrlPago", "_esUrlLoginSocial", "_esUrlVideoconferencia", "_zoomDeepLink",
                 "_pareceGeneradorArchivos"):
        table.add(f"`{name}` per URL (µs)", number(rf"^{name}\s+(\S+)", text) / 1000.0, None, [])
    table.add("a whole decision that allows (µs)", number(r"^whole decision \(allow\)\s+(\S+)", text) / 1000.0,
              None, [])
    text = run([program, "views", str(args.clicks)], log)
    medians = r"\s+\S+\s+(\S+)\s+\S+$"
    table.add(f"click to server, policy vs none (ms), median of {args.clicks} clicks × 3",
              number(r"^with the policy \(ms\)" + medians, text), number(r"^bare view \(ms\)" + medians, text),
              [float(v) for v in re.search(r"^ratio\s+(\S+)\s+(\S+)\s+(\S+)$", text, re.MULTILINE).groups()])


def download(args, log, table, program, size, label, app_line):
    runs = []
    for _ in range(args.download_runs):
        text = run([os.path.join(args.build, program), str(size)], log)
        curl = number(r"^curl\s+\S+ s\s+(\S+) MiB/s", text)
        app = number(rf"^{app_line}\s+\S+ s\s+(\S+) MiB/s", text)
        runs.append((app, curl, number(r"^RSS growth\s+(\S+) MiB", text)))
    table.paired(f"{label} (MiB/s; curl the baseline)", [(a, c) for a, c, _ in runs], 0)
    table.add(f"{label}: the app's memory growth (MiB)", statistics.median(g for _, _, g in runs), None, [], 1)


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    webkit = subprocess.run(["pkg-config", "--modversion", "webkitgtk-6.0"], capture_output=True,
                            text=True).stdout.strip()
    pinned = len(os.sched_getaffinity(0))
    return (f"{cpu}, {os.cpu_count()} cores ({pinned} used by this run), Linux {platform.release()}, "
            f"WebKitGTK {webkit}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "ci"))
    parser.add_argument("--out", help="folder for every bench's output (default: a new temporary one)")
    parser.add_argument("--runs", type=int, default=3, help="full start-up, memory and idle runs of each program")
    parser.add_argument("--startup-runs", type=int, default=27, help="extra starts of each, to the first load only")
    parser.add_argument("--tabs", type=int, default=3)
    parser.add_argument("--idle-wait", type=float, default=10.0)
    parser.add_argument("--idle-window", type=float, default=10.0)
    parser.add_argument("--clicks", type=int, default=20)
    parser.add_argument("--download-runs", type=int, default=3)
    parser.add_argument("--file-mb", type=int, default=200)
    parser.add_argument("--installer-mb", type=int, default=1024)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.out = args.out or tempfile.mkdtemp(prefix="orvia-bench-table-")
    os.makedirs(args.out, exist_ok=True)
    log = os.path.join(args.out, "bench.log")
    started = datetime.datetime.now()

    table = Table()
    steps, bare_first, _ = startup_memory(args, log, table)
    navigation(args, log, table)
    download(args, log, table, "orvia_bench_file_download", args.file_mb, f"file download, {args.file_mb} MiB",
             "app transfer")
    download(args, log, table, "orvia_bench_installer_download", args.installer_mb,
             f"installer download, {args.installer_mb} MiB", "app")

    minutes = (datetime.datetime.now() - started).total_seconds() / 60
    print(f"\n{started:%Y-%m-%d}, {machine()}; {args.runs} full runs and {args.startup_runs} more starts "
          f"({args.tabs} tabs, idle CPU over {args.idle_window:g} s after {args.idle_wait:g} s), "
          f"{args.download_runs} runs of each download; {minutes:.0f} min. Raw output: {args.out}\n")
    print(table.markdown())
    print("\n| start-up step (client) | median s since process start |\n|---|---|")
    for at, name in steps:
        print(f"| {name} | {at:.3f} |")
    print(f"| *bare program: first load finished* | {bare_first:.3f} |")


if __name__ == "__main__":
    main()
