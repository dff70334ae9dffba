#!/usr/bin/env python3
"""A platform page's web notifications on the desktop: the client hands them
to the session's notification service (a stand-in here, on the test's own
session bus, that records what it is sent), a click on one shows the tab
that raised it with the window on top, closing that tab withdraws what is
left of its notifications, and a frame of another site gets nothing."""
import argparse
import os
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

try:
    import pyatspi
except ImportError:  # a Python of its own beside Debian's
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyatspi

try:
    from gi.repository import Gio, GLib
except ImportError:  # a Python of its own beside Debian's
    sys.path.append("/usr/lib/python3/dist-packages")
    from gi.repository import Gio, GLib

PAGE = "/sistema/md_notificaciones/avisos.php"
APPLICATION_ID = "com.orviaaula.aulavirtual"
STRIP_Y = 38  # the page starts below the strip

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>"""


class NotificationService:
    """org.freedesktop.Notifications on the session bus, in a thread of its
    own: records every notification and every withdrawal, and clicks one
    when the test says so."""

    def __init__(self):
        self.notified = []  # dicts: id, app_name, app_icon, summary, body, actions, hints
        self.closed = []
        self.lock = threading.Lock()
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        owned = threading.Event()
        self.failure = None

        def run():
            self.context.push_thread_default()
            try:
                self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
                info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
                self.bus.register_object("/org/freedesktop/Notifications", info, self._call, None, None)
                Gio.bus_own_name_on_connection(self.bus, "org.freedesktop.Notifications",
                                               Gio.BusNameOwnerFlags.NONE,
                                               lambda *a: owned.set(), lambda *a: owned.set())
            except Exception as e:  # reported to the test's thread
                self.failure = e
                owned.set()
            self.loop.run()

        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()
        assert owned.wait(10), "the stand-in never got its name"
        assert self.failure is None, self.failure

    def _call(self, connection, sender, path, interface, method, params, invocation):
        args = params.unpack()
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body", "icon-static"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "orvia-tests", "1.0", "1.2")))
        elif method == "Notify":
            app_name, replaces, app_icon, summary, body, actions, hints, _ = args
            with self.lock:
                number = replaces or len(self.notified) + 1
                self.notified.append({"id": number, "app_name": app_name, "app_icon": app_icon,
                                      "summary": summary, "body": body, "actions": actions, "hints": hints})
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "CloseNotification":
            with self.lock:
                self.closed.append(args[0])
            connection.emit_signal(None, path, interface, "NotificationClosed", GLib.Variant("(uu)", (args[0], 3)))
            invocation.return_value(None)

    def click(self, number):
        """The user clicks the notification's body: its default action."""
        self.bus.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                             "ActionInvoked", GLib.Variant("(us)", (number, "default")))

    def wait(self, check, what, timeout=20.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                if check(self):
                    return
            time.sleep(0.2)
        raise AssertionError(f"{what}: notified {self.notified}, closed {self.closed}")

    def stop(self):
        self.context.invoke_full(GLib.PRIORITY_DEFAULT, self.loop.quit)
        self.thread.join(5)


def flags(shot):
    return [active for _, _, active in harness.strip_chips(shot)]


def wait_flags(out, name, expected, timeout=15.0):
    return harness.eventually(os.path.join(out, name + ".png"), lambda p: flags(p) == expected, timeout)


def reports(platform, key):
    out = []
    for r in platform.requests():
        url = urllib.parse.urlsplit(r["path"])
        if url.path == "/__demo/report":
            q = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            if key in q:
                out.append(q[key][0])
    return out


def wait_report(platform, key, timeout=15.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        got = reports(platform, key)
        if got:
            return got
        time.sleep(0.2)
    raise AssertionError(f"the page never reported {key!r}: {platform.requests()}")


def names(pid):
    """The names in the client's window outside its pages, over AT-SPI
    (a page's own tree is WebKit's, and large)."""
    found = []

    def walk(node, depth):
        try:
            found.append(node.name)
            if node.getRoleName() == "document web" or depth > 40:
                return
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:  # a node that went away while read
            return
        for child in children:
            if child is not None:
                walk(child, depth + 1)

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            walk(app, 0)
    return found


def wait_named(pid, name, timeout=15.0):
    deadline = time.time() + timeout
    while name not in (seen := names(pid)):
        if time.time() > deadline:
            raise AssertionError(f"nothing named {name!r} over AT-SPI: {seen}")
        time.sleep(0.3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    out = os.path.join(args.out, "notifications")
    os.makedirs(out, exist_ok=True)

    service = NotificationService()
    platform = harness.DemoPlatform()
    page = platform.base + PAGE + "?marco=1&tras=6"
    client = harness.Client(args.app, platform.base, args=[page])
    cover = None
    try:
        window = client.window_id()
        client.wait_for_output("✅ Cargado [tab_2]: " + page)
        wait_flags(out, "start", [False, True])
        harness.focus(window)

        # The frame of another site asks first: WebKit refuses it by itself.
        harness.click(window, 640, STRIP_Y + 86 + 220 + 20 + 120)
        assert wait_report(platform, "marco") == ["denied"], reports(platform, "marco")
        # The platform page asks, and is granted without a question.
        harness.click(window, 640, STRIP_Y + 86 + 110)
        assert wait_report(platform, "permiso") == ["granted"], reports(platform, "permiso")
        harness.keys("alt+1")
        wait_flags(out, "other_tab", [True, False])

        service.wait(lambda s: len(s.notified) >= 2, "two notifications")
        # The bell on the chip of the tab not shown, as a screen reader hears it.
        wait_named(client.proc.pid, "2 notificaciones")
        harness.screenshot(os.path.join(out, "bell.png"))
        shown = list(service.notified)
        assert [n["summary"] for n in shown] == ["Nueva tarea publicada", "Mensaje del tutor"], shown
        assert [n["body"] for n in shown] == ["Matemáticas: entrega el viernes 12", "Reunión de padres el lunes"], shown
        for n in shown:
            icon = n["hints"].get("image-path", "")
            assert icon.endswith("/assets/icon/logo.png") and os.path.isfile(icon), n
            assert n["hints"].get("desktop-entry") == APPLICATION_ID, n
            assert "default" in n["actions"][::2], n
        assert "Aviso del marco ajeno" not in client.output()
        assert client.output().count("🔔 Notificación [tab_2] mostrada") == 2, client.output()

        # Another window covers the client; a click on the first
        # notification shows its tab, on top, and the page hears of it.
        cover = subprocess.Popen(["xmessage", "-geometry", "1400x900+0+0", "Otra ventana"])
        time.sleep(1)
        service.click(shown[0]["id"])
        client.wait_for_output("🔔 Notificación pulsada [tab_2]")
        wait_flags(out, "clicked", [False, True])
        harness.wait_on_top(window)
        assert wait_report(platform, "pulsado") == ["tarea-12"], reports(platform, "pulsado")

        # Closing the tab withdraws the one still shown.
        harness.focus(window)
        harness.keys("ctrl+w")
        wait_flags(out, "closed", [True])
        service.wait(lambda s: shown[1]["id"] in s.closed, "the tab's notification withdrawn")
        assert shown[0]["id"] not in service.closed, service.closed

        assert len(service.notified) == 2, service.notified
        assert "Unhandled error" not in client.output(), client.output()
        client.stop()
        assert client.proc.returncode == 0, client.output()
        print("1 passed, 0 failed")
    finally:
        if cover is not None:
            cover.terminate()
            cover.wait()
        client.stop()
        platform.stop()
        service.stop()
        client.cleanup()


if __name__ == "__main__":
    main()
