#!/usr/bin/env python3
"""Start-up, memory and idle CPU of the client beside a bare WebKitGTK program.

Both programs load the demo platform's base URL (the same page, through the
same redirect) in a window of the same size, with:
  - the same GTK renderer (GSK_RENDERER, --renderer, in both environments);
  - the same kind of profile: a persistent network session (data and disk
    cache folders, SQLite cookie jar) in a fresh folder per run;
  - the same XDG cache folder (Mesa's shader cache, GStreamer's registry),
    shared by all runs and warmed by one unmeasured start of each program;
  - every view drawn once and tabs opened alike: the client opens its tabs
    with "+" (each new tab comes on top while it loads) and goes back to the
    first with Alt+1; bare_webview (--one-by-one) makes each view once the
    one before it has been shown, on top while it loads, then brings the
    first back. A page that loads on screen keeps more than one that loads
    hidden (about 8 MB a page in a shared web process here), so both open tabs
    the way a user does.

Figures per run:
  start-up          process start until the first page has finished loading;
  PSS               of the program and every process under it, with 1 and
                    with N tabs (--tabs), once the views are shown and
                    --settle seconds have passed;
  per extra tab     (PSS_N - PSS_1) / (N - 1);
  idle CPU          --idle-wait seconds after the PSS sample, the CPU time
                    (user + system) of every process under the program over
                    --idle-window seconds, in % of one core, by process kind
                    and summed; with 1 and with N tabs.
The client's 1-tab and N-tab figures come from one process (tabs opened in
it); the bare program is started once with 1 view and once with N views.
Client and bare runs alternate, so drift hits both alike; run i of the client
is paired with run i of the bare program for the ratios.

Run under a display, e.g.:
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \\
      bench/startup_memory.py --build build/ci
"""
import argparse
import datetime
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo_platform"))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
from deployment import deployment_for  # noqa: E402
import harness  # noqa: E402

DASHBOARD = "/sistema/md_dashboard/dashboard.php"
PLUS_FROM_RIGHT, STRIP_Y = 104, 19  # the strip's "+" button
KINDS = ("UI process", "WebKitWebProcess", "WebKitNetworkProcess", "other")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


# --- processes -------------------------------------------------------------

def stop_group(proc):
    """Ends a program started in a session of its own, with all under it."""
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(timeout=20)
    except ProcessLookupError:
        pass


def descendants(pid):
    """`pid` and every process under it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pss_mb(pid):
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def kind_of(pid, root):
    if pid == root:
        return "UI process"
    try:
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
    except OSError:
        return "other"
    # comm holds at most 15 characters; the sandbox's bwrap parents of the
    # web processes have their own name and count as "other".
    for kind in ("WebKitWebProcess", "WebKitNetworkProcess"):
        if comm == kind[:15]:
            return kind
    return "other"


def cpu_sample(root):
    """{(pid, start time): (kind, comm, CPU ticks)} for `root` and every
    process under it; the start time keeps a reused pid apart."""
    sample = {}
    for p in descendants(root):
        try:
            with open(f"/proc/{p}/stat") as f:
                head, rest = f.read().rsplit(")", 1)
            fields = rest.split()
            comm = head.split("(", 1)[1]
            # Fields 14, 15 (utime, stime) and 22 (start time), counted from 1.
            sample[(p, fields[19])] = (kind_of(p, root), comm, int(fields[11]) + int(fields[12]))
        except (OSError, IndexError, ValueError):
            continue
    return sample


def idle_cpu(root, wait, window):
    """% of one core used by each kind of process, and by all, over `window`
    seconds once `wait` seconds have passed."""
    time.sleep(wait)
    before, t0 = cpu_sample(root), time.monotonic()
    time.sleep(window)
    after, t1 = cpu_sample(root), time.monotonic()
    percent = {kind: 0.0 for kind in KINDS}
    processes = {kind: 0 for kind in KINDS}
    others = {}
    for key, (kind, comm, ticks) in after.items():
        # A process started inside the window counts from zero.
        used = ticks - before.get(key, (kind, comm, 0))[2]
        share = 100.0 * used / CLOCK_TICKS / (t1 - t0)
        percent[kind] += share
        processes[kind] += 1
        if kind == "other":
            others[comm] = others.get(comm, 0.0) + share
    percent["all"] = sum(percent[k] for k in KINDS)
    gone = len(set(before) - set(after))
    return {"percent": percent, "processes": processes, "other_by_name": others, "ended_in_window": gone}


# --- the two programs ------------------------------------------------------

class Program:
    """A program in its own process group; its output (stdout and stderr)
    is read as it comes, each line with the time it arrived."""

    def __init__(self, argv, env, cwd=None):
        self.start = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, errors="replace", bufsize=1, start_new_session=True)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append((time.monotonic(), line.rstrip("\n")))
                self.changed.notify_all()
        with self.changed:
            self.lines.append((time.monotonic(), None))
            self.changed.notify_all()

    def wait_for(self, matches, timeout=90):
        """Seconds from start until the first line for which `matches` is
        true."""
        deadline = time.monotonic() + timeout
        seen = 0
        with self.changed:
            while True:
                for at, line in self.lines[seen:]:
                    if line is None:
                        raise RuntimeError(f"{self.proc.args[0]} ended:\n" + self.tail())
                    if matches(line):
                        return at - self.start
                seen = len(self.lines)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError(f"{self.proc.args[0]}: awaited line never came:\n" + self.tail())
                self.changed.wait(left)

    def tail(self, count=30):
        return "\n".join(line for _, line in self.lines[-count:] if line is not None)

    def stop(self):
        stop_group(self.proc)


def environment(home, cache_home, renderer):
    env = dict(os.environ)
    env.update({"GSK_RENDERER": renderer, "XDG_CACHE_HOME": cache_home,
                "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config")})
    return env


def client_program(app, base, home, cache_home, renderer):
    deployment = os.path.join(home, "deployment.json")
    with open(deployment, "w") as f:
        json.dump(deployment_for(base), f)
    env = environment(home, cache_home, renderer)
    env["ORVIA_DEPLOYMENT_FILE"] = deployment
    env["ORVIA_STARTUP_TRACE"] = "1"
    return Program([app], env, cwd=home)


TRACE = "⏱ Arranque: "


def startup_steps(program):
    """{step: seconds since the program was started} from the client's
    start-up trace, on this script's clock (the trace's monotonic stamp)."""
    steps = {}
    for _, line in list(program.lines):
        if line is None or not line.startswith(TRACE) or "(monotonic " not in line:
            continue
        name = line[len(TRACE):].rsplit(" ", 5)[0]
        micros = int(line.rsplit("(monotonic ", 1)[1].split()[0])
        steps[name] = micros / 1e6 - program.start
    return steps


def loaded(tab, base):
    text = f"✅ Cargado [tab_{tab}]: {base}{DASHBOARD}"
    return lambda line: text in line


def client_window(client, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ORVIA Aula Virtual$"],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.2)
    raise RuntimeError("the client window never showed:\n" + client.tail())


def back_to_first_tab(window, tabs, shots):
    """Alt+1, then waits until the strip shows the first of `tabs` chips as
    the active one."""
    harness.focus(window)
    harness.keys("alt+1")

    def first_active(path):
        chips = harness.strip_chips(path)
        return len(chips) == tabs and chips[0][2]

    harness.eventually(os.path.join(shots, "back_to_first.png"), first_active)


def run_client(app, base, args, cache_home):
    home = tempfile.mkdtemp(prefix="orvia-bench-client-")
    client = client_program(app, base, home, cache_home, args.renderer)
    try:
        figures = {"startup_s": client.wait_for(loaded(1, base))}
        figures["steps"] = startup_steps(client)
        time.sleep(args.settle)
        figures["pss_1_mb"] = pss_mb(client.proc.pid)
        figures["idle_1"] = idle_cpu(client.proc.pid, args.idle_wait, args.idle_window)
        window = client_window(client)
        width, _ = harness.geometry(window)
        for tab in range(2, args.tabs + 1):  # a new tab comes on top, so each is drawn
            subprocess.run(["xdotool", "mousemove", "--window", window, str(width - PLUS_FROM_RIGHT), str(STRIP_Y),
                            "click", "1"], check=True)
            client.wait_for(loaded(tab, base), timeout=30)
        back_to_first_tab(window, args.tabs, home)
        time.sleep(args.settle)
        figures["pss_n_mb"] = pss_mb(client.proc.pid)
        figures["idle_n"] = idle_cpu(client.proc.pid, args.idle_wait, args.idle_window)
        return figures
    finally:
        client.stop()
        shutil.rmtree(home, ignore_errors=True)


def bare_program(bare, url, views, home, cache_home, renderer):
    return Program([bare, "--one-by-one", url, str(views), os.path.join(home, "profile")],
                   environment(home, cache_home, renderer), cwd=home)


def run_bare(bare, url, args, cache_home):
    figures = {}
    for views in (1, args.tabs):
        home = tempfile.mkdtemp(prefix="orvia-bench-bare-")
        program = bare_program(bare, url, views, home, cache_home, args.renderer)
        try:
            startup = program.wait_for(lambda line: line == "LOADED 1")
            program.wait_for(lambda line: line == f"SHOWN {views}")
            time.sleep(args.settle)
            key = "1" if views == 1 else "n"
            if views == 1:
                figures["startup_s"] = startup
            figures[f"pss_{key}_mb"] = pss_mb(program.proc.pid)
            figures[f"idle_{key}"] = idle_cpu(program.proc.pid, args.idle_wait, args.idle_window)
        finally:
            program.stop()
            shutil.rmtree(home, ignore_errors=True)
    return figures


def startup_pair(app, bare, base, args, cache_home):
    """One start of each program up to its first load, nothing else."""
    home = tempfile.mkdtemp(prefix="orvia-bench-startup-")
    try:
        client = client_program(app, base, home, cache_home, args.renderer)
        try:
            c = {"startup_s": client.wait_for(loaded(1, base))}
            c["steps"] = startup_steps(client)
        finally:
            client.stop()
        bare_home = os.path.join(home, "bare")
        os.makedirs(bare_home)
        program = bare_program(bare, base, 1, bare_home, cache_home, args.renderer)
        try:
            b = {"startup_s": program.wait_for(lambda line: line == "LOADED 1")}
        finally:
            program.stop()
        return c, b
    finally:
        shutil.rmtree(home, ignore_errors=True)


def warm_up(app, bare, base, cache_home, renderer):
    """One start of each program up to its first page, not measured: fills
    the shared shader cache and the system's file cache for both alike."""
    home = tempfile.mkdtemp(prefix="orvia-bench-warm-")
    try:
        client = client_program(app, base, home, cache_home, renderer)
        try:
            client.wait_for(loaded(1, base))
        finally:
            client.stop()
        program = bare_program(bare, base, 1, home, cache_home, renderer)
        try:
            program.wait_for(lambda line: line == "SHOWN 1")
        finally:
            program.stop()
    finally:
        shutil.rmtree(home, ignore_errors=True)


# --- report ----------------------------------------------------------------

def with_derived(figures, tabs):
    figures["per_tab_mb"] = (figures["pss_n_mb"] - figures["pss_1_mb"]) / (tabs - 1)
    figures["idle_1_pct"] = figures["idle_1"]["percent"]["all"]
    figures["idle_n_pct"] = figures["idle_n"]["percent"]["all"]
    return figures


def ratio(c, b):
    return c / b if b > 0 else None


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    return f"{min(values):.2f} / {statistics.median(values):.2f} / {max(values):.2f}"


def startup_pairs(rows):
    """(client, bare) start-up figures of every pair of starts: the full runs
    and the start-up-only ones."""
    pairs = list(zip(rows["client"], rows["bare"]))
    return pairs + [(p["client"], p["bare"]) for p in rows["startup"]]


def step_medians(rows):
    """Median seconds of each start-up step of the client, in the order of
    their medians."""
    steps = {}
    for c, _ in startup_pairs(rows):
        for name, at in c.get("steps", {}).items():
            steps.setdefault(name, []).append(at)
    return sorted(((statistics.median(v), name) for name, v in steps.items()))


def report(rows, args):
    client, bare = rows["client"], rows["bare"]
    pairs = startup_pairs(rows)
    c = statistics.median(x["startup_s"] for x, _ in pairs)
    b = statistics.median(y["startup_s"] for _, y in pairs)
    print(f"\nstart-up to first load over {len(pairs)} pairs of starts: client {c:.3f} s, bare {b:.3f} s, "
          f"client/bare {spread([ratio(x['startup_s'], y['startup_s']) for x, y in pairs])}")
    print("client start-up steps (median s since start):")
    for at, name in step_medians(rows):
        print(f"  {name:28} {at:7.3f}")
    print(f"  {'bare: first load finished':28} {b:7.3f}")
    print(f"\nruns: {args.runs} (client and bare alternated), tabs: {args.tabs}, GSK_RENDERER={args.renderer}, "
          f"idle CPU over {args.idle_window:g} s after {args.idle_wait:g} s")
    print(f"{'figure':34} {'client':>9} {'bare':>9}   {'client/bare min / median / max':>30}")
    for label, key in (("start-up to first load (s)", "startup_s"), ("PSS, 1 tab (MB)", "pss_1_mb"),
                       (f"PSS, {args.tabs} tabs (MB)", "pss_n_mb"), ("memory per extra tab (MB)", "per_tab_mb"),
                       ("idle CPU, 1 tab (% of a core)", "idle_1_pct"),
                       (f"idle CPU, {args.tabs} tabs (% of a core)", "idle_n_pct")):
        c = statistics.median(r[key] for r in client)
        b = statistics.median(r[key] for r in bare)
        ratios = [ratio(x[key], y[key]) for x, y in zip(client, bare)]
        print(f"{label:34} {c:9.2f} {b:9.2f}   {spread(ratios):>30}")

    print("\nidle CPU by process (% of one core, medians)")
    print(f"{'':22} {'1 tab':>17}   {str(args.tabs) + ' tabs':>17}")
    print(f"{'':22} {'client':>8} {'bare':>8}   {'client':>8} {'bare':>8}")
    for kind in KINDS + ("all",):
        cells = []
        for key in ("idle_1", "idle_n"):
            for side in (client, bare):
                cells.append(statistics.median(r[key]["percent"][kind] for r in side))
        print(f"{kind:22} {cells[0]:8.2f} {cells[1]:8.2f}   {cells[2]:8.2f} {cells[3]:8.2f}")
    counts = []
    for key in ("idle_1", "idle_n"):
        for side in (client, bare):
            counts.append("/".join(str(side[-1][key]["processes"][k]) for k in KINDS))
    print(f"{'processes (last run)':22} {counts[0]:>8} {counts[1]:>8}   {counts[2]:>8} {counts[3]:>8}")
    names = sorted({name for side in (client, bare) for r in side for key in ("idle_1", "idle_n")
                    for name in r[key]["other_by_name"]})
    print(f"  (UI/web/network/other; other: {', '.join(names) or 'none'})")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "ci"), help="folder with orvia_app")
    parser.add_argument("--bare", help="the bare_webview program (default: the one in --build)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--tabs", type=int, default=3, help="tabs (views) for the many-tab figures")
    parser.add_argument("--renderer", default="cairo", help="GSK_RENDERER for both programs")
    parser.add_argument("--settle", type=float, default=2.0, help="seconds to let memory settle before sampling")
    parser.add_argument("--idle-wait", type=float, default=60.0, help="seconds before the idle CPU window")
    parser.add_argument("--idle-window", type=float, default=30.0, help="seconds the idle CPU is measured over")
    parser.add_argument("--startup-runs", type=int, default=0,
                        help="extra pairs of starts measured to the first load only (start-up figures)")
    parser.add_argument("--json", help="write every run's raw figures to this file")
    args = parser.parse_args()
    if args.tabs < 2 or args.runs < 1:
        parser.error("--tabs must be at least 2 and --runs at least 1")
    # Absolute: each program runs in its own folder.
    app = os.path.abspath(os.path.join(args.build, "orvia_app"))
    bare = os.path.abspath(args.bare or os.path.join(args.build, "bare_webview"))
    args.build, args.bare = os.path.abspath(args.build), bare

    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "demo_platform", "server.py"),
                               "--port", "0"], stdout=subprocess.PIPE, text=True)
    base = "http://127.0.0.1:" + server.stdout.readline().split()[1]
    cache_home = tempfile.mkdtemp(prefix="orvia-bench-cache-")
    rows = {"client": [], "bare": [], "startup": []}
    try:
        warm_up(app, bare, base, cache_home, args.renderer)
        for run in range(args.runs):  # alternate, so drift hits both alike
            rows["client"].append(with_derived(run_client(app, base, args, cache_home), args.tabs))
            rows["bare"].append(with_derived(run_bare(bare, base, args, cache_home), args.tabs))
            print(f"run {run + 1}/{args.runs}: start-up {rows['client'][-1]['startup_s']:.2f} / "
                  f"{rows['bare'][-1]['startup_s']:.2f} s", file=sys.stderr, flush=True)
        for run in range(args.startup_runs):
            c, b = startup_pair(app, bare, base, args, cache_home)
            rows["startup"].append({"client": c, "bare": b})
            print(f"start-up pair {run + 1}/{args.startup_runs}: {c['startup_s']:.2f} / {b['startup_s']:.2f} s",
                  file=sys.stderr, flush=True)
    finally:
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(cache_home, ignore_errors=True)

    report(rows, args)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
                       "machine": {"uname": " ".join(platform.uname()), "cpus": os.cpu_count()},
                       "settings": {k: v for k, v in vars(args).items() if k != "json"},
                       "client": rows["client"], "bare": rows["bare"], "startup": rows["startup"]}, f, indent=1)


if __name__ == "__main__":
    main()
