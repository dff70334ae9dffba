#!/usr/bin/env python3
"""Desktop habits of the real client on the demo platform, with real key
presses (xdotool): tab keys, navigation keys and the mouse's back button,
zoom per tab, find in page, the shortcuts window, and a second start that
hands a URL to the running client."""
import argparse
import os
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

STRIP_Y = 19
X0, Y0 = 10, 10  # the host places its window at (10, 10)
DASHBOARD = "/sistema/md_dashboard/dashboard.php"
REGLAMENTO = "/sistema/md_cursos/reglamento.php"


def flags(shot):
    return [active for _, _, active in harness.strip_chips(shot)]


def wait_flags(out, name, expected, timeout=15.0):
    return harness.eventually(os.path.join(out, name + ".png"), lambda p: flags(p) == expected, timeout)


def wait_count(client, text, count, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if client.output().count(text) >= count:
            return
        time.sleep(0.2)
    raise AssertionError(f"expected {text!r} {count} times:\n{client.output()}")


def reports(platform, key):
    """What the reglamento page reported: its width per page, or its editor."""
    out = []
    for r in platform.requests():
        url = urllib.parse.urlsplit(r["path"])
        if url.path == "/__demo/report":
            q = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            if key in q:
                out.append((q[key][0], q.get("page", [""])[0]))
    return out


def wait_width(platform, zoom, base, page="", timeout=15.0):
    """The page reports a viewport width that matches `zoom`."""
    deadline = time.time() + timeout
    seen = []
    while time.time() < deadline:
        seen = [(int(w), p) for w, p in reports(platform, "w")]
        if seen and seen[-1][1] == page and abs(base / seen[-1][0] - zoom) < 0.012:
            return seen[-1][0]
        time.sleep(0.2)
    raise AssertionError(f"no width for zoom {zoom} on page {page!r}: {seen}")


def start(args, platform_args=()):
    platform = harness.DemoPlatform()
    client = harness.Client(args.app, platform.base,
                            args=[platform.base + REGLAMENTO + a for a in platform_args])
    return platform, client


def case_keys(args):
    """Navigation keys, mouse buttons, tab keys and the shortcuts window."""
    platform, client = start(args, [""])
    try:
        window = client.window_id()
        reglamento = platform.base + REGLAMENTO
        client.wait_for_output("✅ Cargado [tab_2]: " + reglamento)
        assert "🔗 Abriendo en una pestaña nueva: " + reglamento in client.output()
        wait_flags(args.out, "keys_start", [False, True])
        harness.focus(window)

        # Home, back, forward and the mouse's buttons, in the URL's tab.
        harness.keys("alt+Home")
        client.wait_for_output("✅ Cargado [tab_2]: " + platform.base + DASHBOARD)
        harness.keys("alt+Left")
        wait_count(client, "✅ Cargado [tab_2]: " + reglamento, 2)
        harness.keys("alt+Right")
        wait_count(client, "✅ Cargado [tab_2]: " + platform.base + DASHBOARD, 2)
        subprocess.run(["xdotool", "mousemove", "--window", window, "640", "400", "click", "8"], check=True)
        wait_count(client, "✅ Cargado [tab_2]: " + reglamento, 3)
        subprocess.run(["xdotool", "click", "9"], check=True)
        wait_count(client, "✅ Cargado [tab_2]: " + platform.base + DASHBOARD, 3)

        # Reload as the button does (F5 and Ctrl+R).
        before = sum(r["path"] == DASHBOARD for r in platform.requests())
        harness.keys("F5")
        wait_count(client, "✅ Cargado [tab_2]: " + platform.base + DASHBOARD, 4)
        harness.keys("ctrl+r")
        wait_count(client, "✅ Cargado [tab_2]: " + platform.base + DASHBOARD, 5)
        after = sum(r["path"] == DASHBOARD for r in platform.requests())
        assert after == before + 2, (before, after)

        # Tab keys.
        harness.keys("ctrl+t")
        client.wait_for_output("✅ Cargado [tab_3]: ")
        wait_flags(args.out, "keys_three", [False, False, True])
        for combo, expected in [
            ("ctrl+Tab", [True, False, False]),
            ("ctrl+shift+Tab", [False, False, True]),
            ("ctrl+Page_Up", [False, True, False]),
            ("ctrl+Page_Down", [False, False, True]),
            ("alt+1", [True, False, False]),
            ("alt+9", [False, False, True]),
            ("alt+2", [False, True, False]),
        ]:
            harness.keys(combo)
            wait_flags(args.out, "keys_" + combo.replace("+", "_"), expected)
        harness.keys("ctrl+w")  # the active middle tab: its right-hand neighbour follows
        wait_flags(args.out, "keys_closed", [False, True])
        harness.keys("ctrl+w", "ctrl+w")  # never the last tab
        wait_flags(args.out, "keys_last", [True])
        time.sleep(0.5)
        assert flags(harness.screenshot(os.path.join(args.out, "keys_last_kept.png"))) == [True]

        # The shortcuts window, and Escape closes it.
        harness.keys("ctrl+question")
        deadline = time.time() + 10
        while not subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Atajos de teclado$"],
                                 capture_output=True, text=True).stdout.split():
            assert time.time() < deadline, "no shortcuts window"
            time.sleep(0.2)
        harness.screenshot(os.path.join(args.out, "keys_help.png"))
        harness.keys("Escape")
        deadline = time.time() + 10
        while subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Atajos de teclado$"],
                             capture_output=True, text=True).stdout.split():
            assert time.time() < deadline, "the shortcuts window stayed"
            time.sleep(0.2)

        assert "Unhandled error" not in client.output(), client.output()
        client.stop()
        assert client.proc.returncode == 0, client.output()
        print("1 passed, 0 failed")
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


def bar_shown(shot):
    """The find bar is white over the page's blue header, top right."""
    r, g, b = harness.pixel(shot, X0 + 1180, Y0 + 38 + 10)
    return min(r, g, b) > 235


def case_find_zoom(args):
    """Zoom per tab (the page's own viewport width) and find in page."""
    platform, client = start(args, [""])
    try:
        window = client.window_id()
        client.wait_for_output("✅ Cargado [tab_2]: " + platform.base + REGLAMENTO)
        wait_flags(args.out, "zoom_start", [False, True])
        deadline = time.time() + 10
        while not reports(platform, "w"):
            assert time.time() < deadline, "the page never reported its width"
            time.sleep(0.2)
        base = int(reports(platform, "w")[-1][0])
        harness.focus(window)

        harness.keys("ctrl+plus")
        client.wait_for_output("🔎 Zoom [tab_2]: 110 %")
        shot = harness.screenshot(os.path.join(args.out, "zoom_badge.png"))
        badge = [harness.pixel(shot, X0 + 640 + dx, Y0 + 38 + 17) for dx in (-10, 0, 10)]
        assert all(b < 120 for _, _, b in badge), f"the level is shown over the page: {badge}"
        wait_width(platform, 1.1, base)
        harness.keys("ctrl+minus", "ctrl+minus")
        client.wait_for_output("🔎 Zoom [tab_2]: 90 %")
        wait_width(platform, 0.9, base)
        harness.keys("ctrl+0")
        client.wait_for_output("🔎 Zoom [tab_2]: 100 %")
        wait_width(platform, 1.0, base)
        time.sleep(1.8)
        shot = harness.screenshot(os.path.join(args.out, "zoom_badge_gone.png"))
        assert all(b > 200 for _, _, b in [harness.pixel(shot, X0 + 640 + dx, Y0 + 38 + 17) for dx in (-10, 10)])

        # Each tab keeps its own level; the level stays for later pages.
        harness.keys("ctrl+equal")
        client.wait_for_output("🔎 Zoom [tab_2]: 110 %")
        harness.keys("alt+1", "ctrl+minus")
        client.wait_for_output("🔎 Zoom [tab_1]: 90 %")
        harness.keys("alt+2", "ctrl+plus")
        client.wait_for_output("🔎 Zoom [tab_2]: 120 %")
        wait_width(platform, 1.2, base)
        z = 1.2  # the link sits 20 px from the bottom left, 280 x 100, in page pixels
        harness.click(window, int(z * (20 + 140)), int(38 + (800 - 38) - z * (20 + 50)))
        client.wait_for_output("✅ Cargado [tab_2]: " + platform.base + REGLAMENTO + "?parte=2")
        wait_width(platform, 1.2, base, page="?parte=2")
        harness.keys("ctrl+0")
        wait_width(platform, 1.0, base, page="?parte=2")

        # A page editor with its own Ctrl+F keeps it.
        harness.click(window, 1280 - 320, 800 - 70)
        harness.keys("ctrl+f")
        deadline = time.time() + 10
        while not reports(platform, "editor"):
            assert time.time() < deadline, "the page's editor never saw Ctrl+F"
            time.sleep(0.2)
        time.sleep(0.5)
        assert not bar_shown(harness.screenshot(os.path.join(args.out, "find_editor.png"))), "the bar opened"

        # Elsewhere on the page Ctrl+F opens the find bar.
        harness.click(window, 640, 38 + 30)
        harness.keys("ctrl+f")
        harness.eventually(os.path.join(args.out, "find_open.png"), bar_shown)
        subprocess.run(["xdotool", "type", "--delay", "60", "parcial"], check=True)
        client.wait_for_output("🔍 Coincidencias [tab_2]: 7")
        time.sleep(0.5)
        harness.screenshot(os.path.join(args.out, "find_bar.png"))
        harness.keys("Return", "Return", "shift+Return")
        harness.keys("Escape")
        harness.eventually(os.path.join(args.out, "find_closed.png"), lambda p: not bar_shown(p))

        # Opened again, it searches the same text; it follows the active tab.
        harness.keys("ctrl+f")
        wait_count(client, "🔍 Coincidencias [tab_2]: 7", 2)
        harness.keys("alt+1")
        client.wait_for_output("🔍 Coincidencias [tab_1]: 0")
        wait_flags(args.out, "find_other_tab", [True, False])

        assert "Unhandled error" not in client.output(), client.output()
        client.stop()
        assert client.proc.returncode == 0, client.output()
        print("1 passed, 0 failed")
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


def case_second_start(args):
    """A second start hands its URL to the running client and ends with 0."""
    platform = harness.DemoPlatform()
    client = harness.Client(args.app, platform.base)
    cover = None
    try:
        window = client.window_id()
        client.wait_for_output("✅ Cargado [tab_1]: " + platform.base + DASHBOARD)
        wait_flags(args.out, "second_one", [True])
        # Another program's window covers the client.
        cover = subprocess.Popen(["xmessage", "-geometry", "1400x900+0+0", "Otra ventana"])
        deadline = time.time() + 10
        while True:
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "Xmessage"],
                                 capture_output=True, text=True).stdout.split()
            if ids and harness.stacking()[-1] in ids:
                break
            assert time.time() < deadline, "the covering window never showed"
            time.sleep(0.2)

        url = platform.base + REGLAMENTO
        second = subprocess.run([args.app, url], env=client.env, cwd=client.home, capture_output=True, text=True,
                                timeout=30)
        assert second.returncode == 0, (second.returncode, second.stdout, second.stderr)
        client.wait_for_output("🔗 Abriendo en una pestaña nueva: " + url)
        client.wait_for_output("✅ Cargado [tab_2]: " + url)
        harness.wait_on_top(window)
        wait_flags(args.out, "second_url", [False, True])

        # Without a URL it only brings the window to the front; other
        # arguments open nothing.
        subprocess.run(["xdotool", "windowraise", ids[0]], check=True)
        harness.wait_on_top(ids[0])
        for extra in ([], ["--algo"]):
            again = subprocess.run([args.app, *extra], env=client.env, cwd=client.home, capture_output=True,
                                   text=True, timeout=30)
            assert again.returncode == 0, (extra, again.returncode, again.stderr)
            harness.wait_on_top(window)
        client.wait_for_output("⚠️ Argumento ignorado (no es un enlace http o https): --algo")
        time.sleep(1)
        assert flags(harness.screenshot(os.path.join(args.out, "second_still_two.png"))) == [False, True]
        assert "✅ Cargado [tab_3]" not in client.output()

        client.stop()
        assert client.proc.returncode == 0, client.output()
        print("1 passed, 0 failed")
    finally:
        if cover is not None:
            cover.terminate()
            cover.wait(timeout=10)
        client.stop()
        platform.stop()
        client.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--case", required=True, choices=["keys", "find-zoom", "second-start"])
    args = parser.parse_args()
    args.out = os.path.join(args.out, "desktop_" + args.case)
    {"keys": case_keys, "find-zoom": case_find_zoom, "second-start": case_second_start}[args.case](args)


if __name__ == "__main__":
    main()
