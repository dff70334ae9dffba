#!/usr/bin/env python3
"""What each memory lever of WebKitGTK gives back, on the bare program.

Runs bench/bare_webview with each variant below against the demo platform,
once with 1 view and once with 3, and samples the PSS of the program and
every process under it once every view has been shown and --settle seconds
have passed; variants with memory-pressure settings (and the baseline, to
compare) are sampled again --pressure-wait seconds later, since the engine's
pressure handler polls. Variants alternate inside each run, so drift hits all
alike; the table shows medians over the runs.

With --crash it instead kills a web process under 3 loaded views, related
and unrelated, and reports which views were told and how reloading them
brings them back.

Run under a display, e.g.:
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \\
      bench/memory_levers.py --bare build/bare_webview
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo_platform"))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
from startup_memory import descendants, kind_of, stop_group  # noqa: E402

SECOND_PAGE = "/sistema/md_cursos/cursos.php"
KINDS = ("UI process", "WebKitWebProcess", "WebKitNetworkProcess", "other")


def variants(second):
    """(name, options, sampled again after the pressure wait)."""
    limit = ["--memory-limit=150"]
    return [
        ("baseline", [], True),
        ("related", ["--related"], False),
        ("cache document-browser", ["--cache-model=document-browser"], False),
        ("cache document-viewer", ["--cache-model=document-viewer"], False),
        ("related + document-viewer", ["--related", "--cache-model=document-viewer"], False),
        ("pressure 150 MB", limit, True),
        ("pressure 150 MB, 0.2/0.3, 5 s", limit + ["--conservative=0.2", "--strict=0.3", "--poll-interval=5"], True),
        ("related + pressure 150 MB", ["--related"] + limit, True),
        ("two pages", [f"--navigate-second={second}"], False),
        ("two pages, no page cache", [f"--navigate-second={second}", "--no-page-cache"], False),
    ]


class Program:
    """bare_webview in its own process group, its output read as it comes and
    its standard input open for commands."""

    def __init__(self, argv, env, cwd):
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, errors="replace", bufsize=1,
                                     start_new_session=True)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def wait_for(self, matches, count=1, timeout=90):
        """Waits until `count` lines for which `matches` is true have come;
        returns them."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                if None in self.lines:
                    raise RuntimeError("bare_webview ended:\n" + self.tail())
                found = [line for line in self.lines if matches(line)]
                if len(found) >= count:
                    return found[:count]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("awaited line never came:\n" + self.tail())
                self.changed.wait(left)

    def matching(self, matches):
        with self.changed:
            return [line for line in self.lines if line is not None and matches(line)]

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def tail(self, count=30):
        return "\n".join(line for line in self.lines[-count:] if line is not None)

    def stop(self):
        stop_group(self.proc)


def sample(root):
    """PSS in MB by kind of process and in all, and the web processes' pids."""
    pss = {kind: 0.0 for kind in KINDS}
    web = []
    for p in descendants(root):
        kind = kind_of(p, root)
        if kind == "WebKitWebProcess":
            web.append(p)
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss[kind] += int(line.split()[1]) / 1024.0
        except OSError:
            pass
    pss["all"] = sum(pss[k] for k in KINDS)
    return {"pss": pss, "web_pids": sorted(web)}


def start(bare, options, url, views, cache_home, renderer):
    home = tempfile.mkdtemp(prefix="orvia-levers-")
    env = dict(os.environ)
    env.update({"GSK_RENDERER": renderer, "XDG_CACHE_HOME": cache_home,
                "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config")})
    return home, Program([bare] + options + [url, str(views), os.path.join(home, "profile")], env, home)


def measure(bare, options, url, views, args, cache_home, again):
    home, program = start(bare, options, url, views, cache_home, args.renderer)
    try:
        program.wait_for(lambda line: line == f"SHOWN {views}")
        time.sleep(args.settle)
        figures = {"settled": sample(program.proc.pid)}
        if again:
            time.sleep(args.pressure_wait)
            figures["later"] = sample(program.proc.pid)
        figures["terminated"] = program.matching(lambda line: line.startswith("TERMINATED"))
        return figures
    finally:
        program.stop()
        shutil.rmtree(home, ignore_errors=True)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def cell(value, width=9):
    return f"{value:{width}.1f}" if value is not None else f"{'-':>{width}}"


def report(rows, args):
    print(f"\nruns: {args.runs}, GSK_RENDERER={args.renderer}, sampled {args.settle:g} s after every view was shown"
          f" (\"+{args.pressure_wait:g} s\": again that much later); PSS in MB, medians")
    print(f"{'variant':32} {'1 view':>9} {'3 views':>9} {'per extra':>9} {'web procs':>9}"
          f" {'web (3)':>9} {'UI (3)':>9} {'net (3)':>9}   {'+30s: 1':>9} {'3':>9} {'per extra':>9}")
    for name, runs in rows.items():
        one = [r[1]["settled"]["pss"]["all"] for r in runs]
        three = [r[3]["settled"]["pss"]["all"] for r in runs]
        extra = [(t - o) / 2 for o, t in zip(one, three)]
        procs = f"{len(runs[-1][1]['settled']['web_pids'])}/{len(runs[-1][3]['settled']['web_pids'])}"
        line = (f"{name:32} {cell(median(one))} {cell(median(three))} {cell(median(extra))} {procs:>9}"
                f" {cell(median(r[3]['settled']['pss']['WebKitWebProcess'] for r in runs))}"
                f" {cell(median(r[3]['settled']['pss']['UI process'] for r in runs))}"
                f" {cell(median(r[3]['settled']['pss']['WebKitNetworkProcess'] for r in runs))}")
        if "later" in runs[0][1]:
            one_later = [r[1]["later"]["pss"]["all"] for r in runs]
            three_later = [r[3]["later"]["pss"]["all"] for r in runs]
            extra_later = [(t - o) / 2 for o, t in zip(one_later, three_later)]
            line += f"   {cell(median(one_later))} {cell(median(three_later))} {cell(median(extra_later))}"
        print(line)
        ended = sorted({t for r in runs for v in (1, 3) for t in r[v]["terminated"]})
        if ended:
            print(f"{'':32} web process ended: {', '.join(ended)}")
    print("web procs: WebKitWebProcess count with 1 / 3 views (last run)")


def run_levers(args, base, cache_home):
    second = base + SECOND_PAGE
    chosen = [v for v in variants(second) if not args.only or any(o in v[0] for o in args.only)]
    rows = {name: [] for name, _, _ in chosen}
    for run in range(args.runs):
        for name, options, again in chosen:
            figures = {views: measure(args.bare, options, base + "/", views, args, cache_home, again)
                       for views in (1, 3)}
            rows[name].append(figures)
            print(f"run {run + 1}/{args.runs} {name}: {figures[1]['settled']['pss']['all']:.1f} / "
                  f"{figures[3]['settled']['pss']['all']:.1f} MB", file=sys.stderr, flush=True)
    report(rows, args)
    return rows


def crash_one(args, base, cache_home, related, one_by_one=False):
    """Kills one web process under 3 loaded views; what each view is told,
    and what reloading the told views brings back: all at once, or
    (`one_by_one`) each once the one before it is back."""
    options = ["--commands"] + (["--related"] if related else [])
    home, program = start(args.bare, options, base + "/", 3, cache_home, args.renderer)
    try:
        program.wait_for(lambda line: line == "SHOWN 3")
        time.sleep(args.settle)
        before = sample(program.proc.pid)
        victim = before["web_pids"][0]
        os.kill(victim, signal.SIGKILL)
        time.sleep(3)
        told = program.matching(lambda line: line.startswith("TERMINATED"))
        after_kill = sample(program.proc.pid)
        if one_by_one:
            views = sorted(int(line.split()[1]) for line in told)
            for n, view in enumerate(views, 1):
                program.send(f"reload {view}")
                program.wait_for(lambda line: line.startswith("RELOADED"), count=n, timeout=30)
        else:
            program.send("reload")
        reloaded = program.wait_for(lambda line: line.startswith("RELOADED"), count=len(told), timeout=30)
        time.sleep(args.settle)
        after_reload = sample(program.proc.pid)
        return {"related": related, "one_by_one": one_by_one, "web_pids_before": before["web_pids"], "killed": victim, "told": told,
                "web_pids_after_kill": after_kill["web_pids"], "reloaded": reloaded,
                "web_pids_after_reload": after_reload["web_pids"],
                "pss_before": before["pss"]["all"], "pss_after_reload": after_reload["pss"]["all"]}
    finally:
        program.stop()
        shutil.rmtree(home, ignore_errors=True)


def run_crash(args, base, cache_home):
    results = []
    for run in range(args.runs):
        for related, one_by_one in ((True, False), (True, True), (False, False)):
            r = crash_one(args, base, cache_home, related, one_by_one)
            results.append(r)
            print(f"\n{'related' if related else 'unrelated'} views"
                  f"{', reloaded one by one' if one_by_one else ''}, run {run + 1}:"
                  f" web processes {r['web_pids_before']}, killed {r['killed']}")
            print(f"  told: {r['told'] or 'nothing'}")
            print(f"  web processes after the kill: {r['web_pids_after_kill']}")
            print(f"  after reloading the told views: {r['reloaded']}; web processes {r['web_pids_after_reload']}"
                  f"; PSS {r['pss_before']:.1f} -> {r['pss_after_reload']:.1f} MB")
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bare", default=os.path.join(ROOT, "build", "bare_webview"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--renderer", default="cairo", help="GSK_RENDERER")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after the views are shown")
    parser.add_argument("--pressure-wait", type=float, default=30.0,
                        help="seconds more before the second sample of the memory-pressure variants")
    parser.add_argument("--only", action="append", help="run only the variants whose name holds this text")
    parser.add_argument("--crash", action="store_true", help="the crash check instead of the memory table")
    parser.add_argument("--json", help="write every run's raw figures to this file")
    args = parser.parse_args()
    args.bare = os.path.abspath(args.bare)

    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "demo_platform", "server.py"),
                               "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    base = "http://127.0.0.1:" + server.stdout.readline().split()[1]
    cache_home = tempfile.mkdtemp(prefix="orvia-levers-cache-")
    try:
        # One unmeasured start fills the shared shader cache and file cache.
        home, warm = start(args.bare, [], base + "/", 1, cache_home, args.renderer)
        try:
            warm.wait_for(lambda line: line == "SHOWN 1")
        finally:
            warm.stop()
            shutil.rmtree(home, ignore_errors=True)
        results = run_crash(args, base, cache_home) if args.crash else run_levers(args, base, cache_home)
    finally:
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(cache_home, ignore_errors=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
