#!/usr/bin/env python3
"""Faults as a user meets them, in the real client on the demo platform:
- outage: the platform goes away (its process stopped) while three tabs are
  open and each of them tries to load; every tab gets the offline card and
  keeps trying; the platform comes back on the same port and every tab
  loads its page again without a press. The outage lasts about 15 s here,
  not the 2 minutes of a real one, which would cost CI 2 minutes of a
  display that every GUI test waits for: 15 s is long enough for every tab
  to spend its six quick reloads, be marked, and fail once more on the 5 s
  retry tick. That nothing gives up before 2 minutes is proven on the
  virtual clock (RecoveryTest.TwoMinutesWithoutThePlatformThenEveryTabComesBackWithoutAPress).
- installer-cut: the mandatory update's installer is cut after half of its
  announced length: the dialog says the download failed, nothing starts,
  and no part of the installer stays in the temporary folder."""
import argparse
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

DASHBOARD = "/sistema/md_dashboard/dashboard.php"
TABS = ("tab_1", "tab_2", "tab_3")


def errors(client, tab):
    return client.output().count(f"❌ Error [{tab}]: ")


def wait_until(what, check, timeout):
    deadline = time.time() + timeout
    while not check():
        if time.time() > deadline:
            raise AssertionError("never happened: " + what)
        time.sleep(0.2)


def started(app, platform, env_extra=None):
    """The client on `platform`; a client that cannot start takes the
    platform down with it."""
    try:
        return harness.Client(os.path.abspath(app), platform.base, env_extra=env_extra)
    except BaseException:
        platform.stop()
        raise


def card_pixels(shot):
    """Pure white pixels in the middle of the page, where the offline card
    sits."""
    return harness.color_count(shot, "#ffffff", region=(400, 300, 10 + 440, 10 + 38 + 230), fuzz="1%")


def page_bright(shot):
    """Whether the platform's blue header shows as it is: the offline card's
    layer dims and blurs the page under it."""
    return harness.color_count(shot, "#1E88E5", region=(1280, 50, 10, 10 + 38), fuzz="3%") > 30000


def outage(app, out):
    platform = harness.DemoPlatform()
    client = started(app, platform)
    back = None
    try:
        window = client.window_id()
        client.wait_for_output("✅ Cargado [tab_1]: " + platform.base + DASHBOARD)
        harness.focus(window)
        for tab in TABS[1:]:
            harness.keys("ctrl+t")
            client.wait_for_output(f"✅ Cargado [{tab}]: " + platform.base + DASHBOARD)
        harness.eventually(os.path.join(out, "outage_before.png"),
                           lambda p: [a for _, _, a in harness.strip_chips(p)] == [False, False, True])

        platform.stop()
        down_at = time.time()
        # The user reloads each tab once, from the last to the first, and
        # meets the closed port in every one of them.
        harness.keys("F5", "ctrl+Page_Up", "F5", "ctrl+Page_Up", "F5")
        # Six quick reloads and the mark (the seventh error), then at least
        # one more failed try from the 5 s retry tick.
        wait_until("every tab marked and retried by the tick", lambda: all(errors(client, t) >= 8 for t in TABS), 30)
        shot = harness.eventually(os.path.join(out, "outage_card.png"), lambda p: card_pixels(p) > 20000 and not page_bright(p))
        assert client.proc.poll() is None, "the client is still running"
        time.sleep(max(0.0, 15.0 - (time.time() - down_at)))

        # The platform comes back on the same port; nobody presses anything.
        seen = len(client.output())
        back = harness.DemoPlatform(port=platform.port)
        for tab in TABS:
            wait_until(f"{tab} loaded again", lambda t=tab: f"✅ Cargado [{t}]: " + platform.base + DASHBOARD
                       in client.output()[seen:], 20)
        shot = harness.eventually(os.path.join(out, "outage_back.png"),
                                  lambda p: [a for _, _, a in harness.strip_chips(p)] == [True, False, False]
                                  and page_bright(p))
        log = client.output()
        assert "Unhandled error" not in log, log
        reloads = [r for r in back.requests() if r["path"] == DASHBOARD]
        assert len(reloads) >= 3, f"each tab asked for its page again: {reloads}"
        assert shot
    finally:
        client.stop()
        platform.stop()
        if back is not None:
            back.stop()
        client.cleanup()


def installer_cut(app, out):
    import accessibility_test as a11y

    platform = harness.DemoPlatform("forced-cut")
    mark = os.path.join(harness.tempfile.mkdtemp(prefix="orvia-mark-"), "started")
    client = started(app, platform, {"ORVIA_TEST_INSTALLER_MARK": mark})
    try:
        client.window_id()

        def failed_face(nodes):
            texts = [n for r, n, _ in nodes if r == "label"]
            if "No se pudo descargar la actualización." not in texts:
                return f"the failure is said: {texts}"
            if not any(re.match(r"Error: .+", t or "") for t in texts):
                return f"the status says why: {texts}"
            return None

        a11y.eventually(client.proc.pid, failed_face, timeout=30)
        harness.screenshot(os.path.join(out, "installer_cut.png"))
        cut = [r for r in platform.requests() if r["path"] == "/orvia/descargas/corte/orvia-setup.sh"]
        assert len(cut) == 1, platform.requests()
        assert client.proc.poll() is None, "the error face waits for the user"
        assert not os.path.exists(mark), "part of an installer never starts"
        temp = os.path.join(client.home, "cache", "ORVIA", "tmp")
        left = os.listdir(temp) if os.path.isdir(temp) else []
        assert left == [], f"left in the temporary folder: {left}"
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--case", choices=["outage", "installer-cut"], required=True)
    args = parser.parse_args()
    {"outage": outage, "installer-cut": installer_cut}[args.case](args.app, args.out)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
