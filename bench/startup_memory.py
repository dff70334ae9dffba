#!/usr/bin/env python3
"""Start-up time and memory of the client beside a bare WebKitGTK program.

Start-up: process start until the first tab's page has finished loading.
Memory: PSS of the program and every process under it (web and network
processes included), once 1 and once 5 tabs have loaded. Both programs load
the platform's base URL (the same page, through the same redirect) in
the same run; the figures to quote are the
ratios client / bare, medians over the runs.

Run under a display, e.g.:
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bench/startup_memory.py --build build/ci
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo_platform"))
from deployment import deployment_for  # noqa: E402

DASHBOARD = "/sistema/md_dashboard/dashboard.php"


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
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


class Program:
    def __init__(self, argv, env):
        self.start = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, bufsize=1, start_new_session=True)

    def wait_for(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        for line in self.proc.stdout:
            if text in line:
                return time.monotonic() - self.start
            if time.monotonic() > deadline:
                break
        raise RuntimeError(f"never saw {text!r}")

    def stop(self):
        try:
            os.killpg(self.proc.pid, 15)
        except ProcessLookupError:
            pass
        self.proc.wait(timeout=20)


def client_env(home, base):
    deployment = os.path.join(home, "deployment.json")
    with open(deployment, "w") as f:
        json.dump(deployment_for(base), f)
    env = dict(os.environ)
    env.update({"ORVIA_DEPLOYMENT_FILE": deployment, "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_CONFIG_HOME": os.path.join(home, "config"), "XDG_CACHE_HOME": os.path.join(home, "cache")})
    return env


def open_tabs(count):
    """Clicks "+" in the client's strip until `count` tabs are open."""
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ORVIA Aula Virtual$"],
                            capture_output=True, text=True).stdout.split()[0]
    for _ in range(count - 1):
        subprocess.run(["xdotool", "mousemove", "--window", window, str(1280 - 104), "19", "click", "1"], check=True)
        time.sleep(0.3)


def run_client(app, base, settle):
    home = tempfile.mkdtemp(prefix="orvia-bench-")
    client = Program([app], client_env(home, base))
    try:
        startup = client.wait_for("✅ Cargado [tab_1]: " + base + DASHBOARD)
        time.sleep(settle)
        one = pss_mb(client.proc.pid)
        open_tabs(5)
        client.wait_for("✅ Cargado [tab_5]: " + base + DASHBOARD)
        time.sleep(settle)
        five = pss_mb(client.proc.pid)
        return startup, one, five
    finally:
        client.stop()
        shutil.rmtree(home, ignore_errors=True)


def run_bare(bare, url, settle):
    one_prog = Program([bare, url, "1"], dict(os.environ))
    try:
        startup = one_prog.wait_for("LOADED 1")
        time.sleep(settle)
        one = pss_mb(one_prog.proc.pid)
    finally:
        one_prog.stop()
    five_prog = Program([bare, url, "5"], dict(os.environ))
    try:
        five_prog.wait_for("LOADED 5")
        time.sleep(settle)
        five = pss_mb(five_prog.proc.pid)
    finally:
        five_prog.stop()
    return startup, one, five


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "ci"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=2.0, help="seconds to let memory settle before sampling")
    args = parser.parse_args()
    app = os.path.join(args.build, "orvia_app")
    bare = os.path.join(args.build, "bare_webview")

    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "demo_platform", "server.py"),
                               "--port", "0"], stdout=subprocess.PIPE, text=True)
    base = "http://127.0.0.1:" + server.stdout.readline().split()[1]
    rows = {"client": [], "bare": []}
    try:
        for _ in range(args.runs):  # alternate, so drift hits both alike
            rows["client"].append(run_client(app, base, args.settle))
            rows["bare"].append(run_bare(bare, base, args.settle))
    finally:
        server.terminate()

    def med(name, i):
        return statistics.median(r[i] for r in rows[name])

    print(f"runs: {args.runs}")
    print(f"{'figure':28} {'client':>10} {'bare':>10} {'ratio':>8}")
    for label, i, unit in (("start-up to first load (s)", 0, "s"), ("PSS, 1 tab (MB)", 1, "MB"),
                           ("PSS, 5 tabs (MB)", 2, "MB")):
        c, b = med("client", i), med("bare", i)
        print(f"{label:28} {c:10.2f} {b:10.2f} {c / b:8.2f}")
    ratios = [c[0] / b[0] for c, b in zip(rows["client"], rows["bare"])]
    print(f"start-up ratio per pair: min {min(ratios):.2f} median {statistics.median(ratios):.2f} max {max(ratios):.2f}")


if __name__ == "__main__":
    main()
