#!/usr/bin/env python3
"""The client opens on the demo platform: its window shows the dashboard in a
tab; a second tab opens with "+", and clicking the first chip switches back."""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

STRIP_Y = 19  # middle of the 38-pixel strip


def is_light(rgb):
    return min(rgb) > 200


def active_flags(shot):
    return [active for _, _, active in harness.strip_chips(shot)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    platform = harness.DemoPlatform()
    client = harness.Client(args.app, platform.base)
    try:
        window = client.window_id()
        assert harness.geometry(window) == (1280, 800), harness.geometry(window)
        client.wait_for_output("✅ Cargado [tab_1]: " + platform.base + "/sistema/md_dashboard/dashboard.php")
        client.wait_for_output("📱 Device ID: vantix_")
        # Without a GPU the client draws on the CPU, and GDK sets up only EGL,
        # the GL its browser views use too, not EGL and then GLX as well.
        if harness.draws_on_cpu() and not harness.has_gpu_device():
            with open(f"/proc/{client.proc.pid}/maps") as f:
                assert "libGLX_mesa" not in f.read(), "GDK set up GLX beside EGL"
        x0, y0 = 10, 10  # the host places its window at (10, 10)

        def one_tab(shot):
            assert not is_light(harness.pixel(shot, x0 + 600, y0 + STRIP_Y)), "the strip is dark"
            assert active_flags(shot) == [True], harness.strip_chips(shot)
            # The dashboard's blue header is drawn below the strip.
            r, g, b = harness.pixel(shot, x0 + 600, y0 + 38 + 20)
            assert b > 180 and r < 100, (r, g, b)
            return True

        harness.eventually(os.path.join(args.out, "one_tab.png"), one_tab)

        harness.click(window, 1280 - 104, STRIP_Y)  # "+"
        client.wait_for_output("✅ Cargado [tab_2]: ")
        shot = harness.eventually(os.path.join(args.out, "two_tabs.png"),
                                  lambda p: active_flags(p) == [False, True])
        chips = harness.strip_chips(shot)

        harness.click(window, chips[0][0] + 12, STRIP_Y)
        harness.eventually(os.path.join(args.out, "switched_back.png"), lambda p: active_flags(p) == [True, False])
        dashboards = [r for r in platform.requests() if r["path"] == "/sistema/md_dashboard/dashboard.php"]
        assert len(dashboards) == 2, f"switching must not reload: {len(dashboards)} dashboard loads"

        # The close icon of the active first chip closes that tab only; its
        # right-hand neighbour becomes active and no switch to the closed tab
        # happens on the way.
        harness.click(window, chips[0][1] - 14, STRIP_Y)
        harness.eventually(os.path.join(args.out, "closed_first.png"), lambda p: active_flags(p) == [True])
        assert "Unhandled error" not in client.output(), client.output()

        # The session ends: the client stores the page and closes cleanly.
        client.stop()
        assert client.proc.returncode == 0, f"exit code {client.proc.returncode}:\n{client.output()}"
        with open(os.path.join(client.home, "config", "ORVIA", "preferences.json")) as f:
            stored = json.load(f)
        assert stored["ultima_url"] == platform.base + "/sistema/md_dashboard/dashboard.php", stored
        assert stored["device_id"].startswith("vantix_"), stored
        print("1 passed, 0 failed")
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


if __name__ == "__main__":
    main()
