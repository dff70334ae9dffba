#!/usr/bin/env python3
"""The start-up path of the real client on the demo platform:
- a forced update downloads, verifies and starts the installer, and the
  client ends with code 0 about 3 s later without ever opening a tab;
- a bad signature shows the error face and the installer never starts;
- a version endpoint slower than 10 s lets the client open without update;
- the device id and the last page survive a restart."""
import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

DASHBOARD = "/sistema/md_dashboard/dashboard.php"


def forced_update(app, out):
    platform = harness.DemoPlatform("forced")
    mark_home = harness.tempfile.mkdtemp(prefix="orvia-mark-")
    mark = os.path.join(mark_home, "started")
    client = harness.Client(app, platform.base, env_extra={"ORVIA_TEST_INSTALLER_MARK": mark})
    try:
        client.window_id()
        deadline = time.time() + 30
        while not os.path.exists(mark) and time.time() < deadline:
            time.sleep(0.05)
        assert os.path.exists(mark), "the installer never started:\n" + client.output()
        started = time.time()
        harness.screenshot(os.path.join(out, "update_launched.png"))
        code = client.proc.wait(timeout=15)
        ended = time.time() - started
        assert code == 0, f"exit code {code}:\n{client.output()}"
        assert 2.5 <= ended <= 8.0, f"the client ended {ended:.1f} s after the start"
        log = client.output()
        assert "✅ Cargado [tab_1]" not in log and "📄 Cargando [tab_1]" not in log, "no tab during an update"
        installer = os.path.join(client.home, "cache", "ORVIA", "tmp", "orvia-setup.sh")
        with open(installer, "rb") as a, open(os.path.join(harness.ROOT, "tests", "fixtures", "update",
                                                           "orvia-setup.sh"), "rb") as b:
            assert a.read() == b.read(), "the file on disk is the served installer"
        assert oct(os.stat(os.path.dirname(installer)).st_mode & 0o777) == "0o700"
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


def bad_signature(app, out):
    platform = harness.DemoPlatform("bad-signature")
    mark = os.path.join(harness.tempfile.mkdtemp(prefix="orvia-mark-"), "started")
    client = harness.Client(app, platform.base, env_extra={"ORVIA_TEST_INSTALLER_MARK": mark})
    try:
        client.window_id()
        deadline = time.time() + 20
        while time.time() < deadline:
            if any(r["path"].endswith(".minisig") for r in platform.requests()):
                break
            time.sleep(0.1)
        time.sleep(2.0)
        harness.screenshot(os.path.join(out, "update_bad_signature.png"))
        assert client.proc.poll() is None, "the error face waits for the user"
        assert not os.path.exists(mark), "a badly signed installer never starts"
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


def slow_endpoint(app, out):
    platform = harness.DemoPlatform("slow")
    client = harness.Client(app, platform.base)
    try:
        client.window_id()
        started = time.time()

        # While the check runs, the start-up splash: the 80x80 logo (the
        # logo's blue, less its rounded corners and the white mark).
        def splash(shot):
            blue = harness.color_count(shot, "#1E88E5")
            assert 2500 < blue < 80 * 80, f"{blue} logo pixels"
            return True

        harness.eventually(os.path.join(out, "startup_splash.png"), splash, timeout=5)
        client.wait_for_output("⚠️ Error chequeando versión: ", timeout=20)
        client.wait_for_output("✅ Cargado [tab_1]: ", timeout=20)
        assert time.time() - started >= 8.0, "the first tab waited for the version limit"
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


def restart_keeps_identity_and_last_page(app):
    platform = harness.DemoPlatform("none")
    first = harness.Client(app, platform.base)
    second = None
    try:
        first.wait_for_output("✅ Cargado [tab_1]: " + platform.base + DASHBOARD)
        first.wait_for_output("📱 Device ID: vantix_")
        time.sleep(0.5)
        device = [line for line in first.output().splitlines() if line.startswith("📱 Device ID: ")][0]
        first.stop()
        with open(os.path.join(first.home, "config", "ORVIA", "preferences.json")) as f:
            prefs = json.load(f)
        assert prefs.get("ultima_url") == platform.base + DASHBOARD, prefs
        second = harness.Client(app, platform.base, home=first.home)
        second.wait_for_output("✅ Cargado [tab_1]: " + platform.base + DASHBOARD)
        second.wait_for_output("📱 Device ID: ")
        loads = [line for line in second.output().splitlines() if line.startswith("📄 Cargando [tab_1]: ")]
        assert loads[0] == "📄 Cargando [tab_1]: " + platform.base + DASHBOARD, loads
        assert device in second.output().splitlines(), "the same device id on the next run"
    finally:
        first.stop()
        if second is not None:
            second.stop()
        platform.stop()
        first.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--case", choices=["forced", "bad-signature", "slow", "restart"], required=True)
    args = parser.parse_args()
    {"forced": lambda: forced_update(args.app, args.out),
     "bad-signature": lambda: bad_signature(args.app, args.out),
     "slow": lambda: slow_endpoint(args.app, args.out),
     "restart": lambda: restart_keeps_identity_and_last_page(args.app)}[args.case]()
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
