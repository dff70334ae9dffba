"""Shared pieces of the GUI tests: the demo platform, the client process and
screenshots, all on the display the test command started (Xvfb)."""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo_platform"))
from deployment import deployment_for  # noqa: E402


class DemoPlatform:
    def __init__(self, update="none", port=0):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tools", "demo_platform", "server.py"), "--port", str(port),
             "--update", update],
            stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        assert line and line[0] == "READY", "demo platform did not start"
        self.port = int(line[1])
        self.base = f"http://127.0.0.1:{line[1]}"

    def requests(self):
        with urllib.request.urlopen(self.base + "/__demo/requests", timeout=5) as r:
            return [x for x in json.load(r) if x["path"] != "/__demo/requests"]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Client:
    """The client with its own user folders, pointed at a platform."""

    def __init__(self, app, base_url, home=None, env_extra=None, args=()):
        self.home = home or tempfile.mkdtemp(prefix="orvia-gui-")
        deployment = os.path.join(self.home, "deployment.json")
        with open(deployment, "w") as f:
            json.dump(deployment_for(base_url), f)
        env = dict(os.environ)
        env.update({
            "ORVIA_DEPLOYMENT_FILE": deployment,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
        })
        env.update(env_extra or {})
        self.env = env
        self.log_path = os.path.join(self.home, "client.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([app, *args], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                     cwd=self.home)

    def window_id(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError(f"client exited with {self.proc.returncode}:\n{self.output()}")
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ORVIA Aula Virtual$"],
                                 capture_output=True, text=True).stdout.split()
            if out:
                return out[0]
            time.sleep(0.2)
        raise AssertionError("the client window never showed:\n" + self.output())

    def output(self):
        self.log.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for_output(self, text, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.output():
                return True
            time.sleep(0.2)
        raise AssertionError(f"never saw {text!r} in the client output:\n{self.output()}")

    def stop(self):
        if self.log.closed:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()

    def cleanup(self):
        shutil.rmtree(self.home, ignore_errors=True)


def has_gpu_device():
    """A device a GPU driver renders through, as the client looks for one."""
    return bool(glob.glob("/dev/dri/renderD*")) or os.path.exists("/dev/nvidiactl")


def draws_on_cpu():
    """Whether the test's environment leaves the client GTK's CPU renderer."""
    return os.environ.get("GSK_RENDERER", "cairo").lower() == "cairo"


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout
    size = [line for line in out.splitlines() if "Geometry:" in line][0].split()[-1]
    w, h = size.split("x")
    return int(w), int(h)


def screenshot(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def pixel(path, x, y):
    """The colour at (x, y) as (r, g, b) in 0..255."""
    out = subprocess.run(["convert", path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                          f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.split(","))


def click(window, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"], check=True)


def strip_chips(path, origin=(10, 10), row=11):
    """The tab chips of the strip in a screenshot, left to right, as
    (start_x, end_x, active): chips are the runs of chip colour along a row
    just inside their top padding. Active chips are white, others dark grey."""
    x0, y0 = origin
    out = subprocess.run(["convert", path, "-crop", f"1280x1+{x0}+{y0 + row}", "+repage", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    kinds = []
    for line in out.splitlines()[1:]:
        rgb = line.split("(")[1].split(")")[0].split(",")[:3]
        r, g, b = (int(float(v)) for v in rgb)
        if min(r, g, b) > 235:
            kinds.append("active")
        elif (r, g, b) == (30, 42, 58) or (abs(r - 30) < 6 and abs(g - 42) < 6 and abs(b - 58) < 6):
            kinds.append("inactive")
        else:
            kinds.append(None)
    chips, start = [], None
    for x, kind in enumerate(kinds + [None]):
        if start is not None and kind != kinds[start]:
            if x - start > 20:
                chips.append((start, x - 1, kinds[start] == "active"))
            start = None
        if start is None and kind is not None:
            start = x
    return chips


def eventually(path, check, timeout=15.0):
    """Takes screenshots into `path` until `check(path)` returns a true
    value or the time is up; returns the last screenshot's path. Pages and
    the strip are drawn a little after the events that the client logs."""
    deadline = time.time() + timeout
    while True:
        screenshot(path)
        try:
            if check(path):
                return path
            problem = "check failed"
        except AssertionError as e:
            problem = str(e)
        if time.time() > deadline:
            raise AssertionError(f"{path}: {problem}")
        time.sleep(0.3)


def color_count(path, color, region=(1280, 800, 10, 10), fuzz="12%"):
    """How many pixels of the region (w, h, x, y) are `color`, give or take."""
    w, h, x, y = region
    out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-fuzz", fuzz,
                          "-fill", "black", "+opaque", color, "-fill", "white", "-opaque", color,
                          "-format", "%[fx:int(mean*w*h+0.5)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return int(float(out))


def focus(window, x=640, y=400):
    """Puts the pointer over the window and gives it the keyboard (there is
    no window manager on Xvfb to do either)."""
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], check=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)


def keys(*combos):
    """Presses each xdotool key combination ("ctrl+t", "alt+Left") in turn."""
    for combo in combos:
        subprocess.run(["xdotool", "key", "--delay", "60", combo], check=True)
        time.sleep(0.15)


def stacking():
    """The shown top-level windows, bottom to top, as decimal window ids.

    Tooltips and menus (override-redirect windows) are left out: a tooltip
    the pointer left on a display by an earlier test raises over its own
    window without the window losing its place."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, check=True).stdout
    shown = set(subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                               capture_output=True, text=True).stdout.split())
    ids = []
    for line in out.splitlines():
        word = line.strip().split(" ", 1)[0]
        if word.startswith("0x") and str(int(word, 16)) in shown and not override_redirect(word):
            ids.append(str(int(word, 16)))
    # xwininfo lists the top of the stack first, hidden windows too.
    return list(reversed(ids))


def override_redirect(window):
    out = subprocess.run(["xwininfo", "-all", "-id", window], capture_output=True, text=True).stdout
    return "Override Redirect State: yes" in out


def wait_on_top(window, timeout=10.0):
    deadline = time.time() + timeout
    while True:
        order = stacking()
        if window in order and order[-1] == window:
            return
        if time.time() > deadline:
            raise AssertionError(f"window {window} is not on top: {order}")
        time.sleep(0.2)
