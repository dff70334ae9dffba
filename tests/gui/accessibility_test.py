"""The client as a screen reader reads it, over AT-SPI:
- strip: every control of the strip has a Spanish name and the role it
  plays, the selected tab says so, dimmed buttons say so, the keyboard walks
  the strip in the order it is drawn (tabs included) and on into the page,
  and Enter or Space on a tab chooses it;
- announcements: a snack message, the offline card and the zoom level are
  said as they show (the events a screen reader hears), in Spanish;
- update-dialog: the update dialog's texts and button are named, Escape does
  not close a mandatory update, Enter asks for the manual download;
- contrast: the strip's texts and icons against WCAG AA on a screenshot,
  and the focus ring of the keyboard's place."""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

try:
    import pyatspi
    from gi.repository import GLib
except ImportError:  # a Python of its own beside Debian's
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyatspi
    from gi.repository import GLib

DASHBOARD = "/sistema/md_dashboard/dashboard.php"
FAILING = "/sistema/falla.php"
STRIP_BUTTONS = ["Inicio", "Atrás", "Adelante", "Recargar", "Nueva pestaña"]


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def tree(pid, with_nodes=False):
    """(role, name, states) of every node of the client's application, in
    tree order (the order focus moves in); with the nodes themselves too."""
    app = application(pid)
    out = []

    def walk(node, depth):
        if node is None or depth > 60:
            return
        try:
            states = {pyatspi.stateToString(s) for s in node.getState().getStates()}
            entry = (node.getRoleName(), node.name, states)
            out.append(entry + (node,) if with_nodes else entry)
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:  # a node that went away while read
            return
        for child in children:
            walk(child, depth + 1)

    walk(app, 0)
    return out


def dump(nodes):
    return "\n".join(f"{n[0]} {n[1]!r} {sorted(n[2])}" for n in nodes)


def eventually(pid, check, timeout=15.0):
    deadline = time.time() + timeout
    while True:
        nodes = tree(pid)
        problem = check(nodes)
        if problem is None:
            return nodes
        if time.time() > deadline:
            raise AssertionError(problem + "\n" + dump(nodes))
        time.sleep(0.3)


def named(nodes, role):
    return [(n, s) for r, n, s in nodes if r == role]


def focused(pid):
    """(role, name) of the client's focused node, or None."""
    hits = [(r, n) for r, n, s in tree(pid) if "focused" in s]
    return hits[-1] if hits else None


def heard(pid, action, wanted, timeout=20.0):
    """Runs `action` and listens to what AT-SPI tells screen readers of the
    client until `wanted(events)` holds; the events are (type, role, name)
    of objects whose name changed."""
    events = []

    def on_event(event):
        try:
            if event.host_application.get_process_id() != pid:
                return
            events.append((event.type, event.source.getRoleName(), event.source.name))
        except Exception:  # an object gone before it was read
            return
        if wanted(events):
            pyatspi.Registry.stop()

    kind = "object:property-change:accessible-name"
    pyatspi.Registry.registerEventListener(on_event, kind)
    GLib.timeout_add(300, lambda: action() and False)
    GLib.timeout_add(int(timeout * 1000), lambda: pyatspi.Registry.stop() and False)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, kind)
    assert wanted(events), "never heard it:\n" + "\n".join(map(repr, events))
    return events


def announced(text):
    """Whether an alert said `text`. GTK 4.8 tells AT-SPI nothing when a
    widget comes into view, and has no announcement; the client's alert
    object takes each text as its name, which AT-SPI does carry."""
    def check(events):
        return any(t == "object:property-change:accessible-name" and role == "alert" and name == text
                   for t, role, name in events)
    return check


def start_client(app, update="none"):
    platform = harness.DemoPlatform(update)
    client = harness.Client(app, platform.base)
    return platform, client


def case_strip(args):
    platform, client = start_client(args.app)
    try:
        client.wait_for_output("✅ Cargado [tab_1]: " + platform.base + DASHBOARD)
        pid = client.proc.pid

        def first_page(nodes):
            buttons = [n for n, _ in named(nodes, "push button") if n in STRIP_BUTTONS]
            if buttons != STRIP_BUTTONS:
                return f"strip buttons in order: {buttons}"
            states = dict(named(nodes, "push button"))
            if "sensitive" in states["Atrás"] or "sensitive" in states["Adelante"]:
                return "back and forward are dimmed on the first page and must say so"
            if [n for n, _ in named(nodes, "page tab list")] != ["Pestañas"]:
                return "one tab list named Pestañas"
            tabs = named(nodes, "page tab")
            if [(n, "selected" in s) for n, s in tabs] != [("Panel principal", True)]:
                return f"one selected tab named by its caption: {tabs}"
            if not all("focusable" in s for _, s in tabs):
                return "the keyboard reaches every tab"
            if not any(r == "label" and n.startswith("Versión ") for r, n, _ in nodes):
                return "the version label says what it is"
            return None

        eventually(pid, first_page)

        window = client.window_id()
        harness.focus(window)
        harness.keys("ctrl+t")
        client.wait_for_output("✅ Cargado [tab_2]")

        def two_tabs(nodes):
            tabs = named(nodes, "page tab")
            if len(tabs) != 2 or [("selected" in s) for _, s in tabs] != [False, True]:
                return f"two tabs, the new one selected: {tabs}"
            if [n for n, _ in named(nodes, "push button")].count("Cerrar pestaña") != 2:
                return "each tab's close button is named"
            return None

        eventually(pid, two_tabs)

        # Keyboard focus walks the strip in the order it is drawn, each tab
        # before its close button, and Shift+Tab walks it back.
        harness.click(window, 20, 19)
        tab = ("page tab", "Panel principal")
        close = ("push button", "Cerrar pestaña")
        expected = [("push button", "Inicio"), ("push button", "Atrás"), ("push button", "Adelante"),
                    ("push button", "Recargar"), tab, close, tab, close, ("push button", "Nueva pestaña")]
        order = [focused(pid)]
        for _ in expected[1:]:
            harness.keys("Tab")
            order.append(focused(pid))
        assert order == expected, order
        back = []
        for _ in range(4):
            harness.keys("shift+Tab")
            back.append(focused(pid))
        assert back == [close, tab, close, tab], back

        # Enter or Space on a tab chooses it, and the keyboard stays there.
        def selected(flags, after):
            eventually(pid, lambda nodes: None if [("selected" in s) for _, s in named(nodes, "page tab")] ==
                       flags else f"after {after}: {named(nodes, 'page tab')}")

        harness.keys("Return")
        selected([True, False], "Enter on the first tab")
        assert focused(pid) == tab, focused(pid)
        harness.keys("Tab", "Tab")
        assert focused(pid) == tab, focused(pid)
        selected([True, False], "moving on to the second tab")
        harness.keys("space")
        selected([False, True], "Space on the second tab")
        assert focused(pid) == tab, focused(pid)

        # After "+", the page.
        harness.keys("Tab", "Tab")
        assert focused(pid) == ("push button", "Nueva pestaña"), focused(pid)
        harness.keys("Tab")
        page = focused(pid)
        assert page is not None and page not in expected, f"after the strip, the page: {page}"
        print("1 passed, 0 failed")
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


def case_announcements(args):
    platform, client = start_client(args.app)
    try:
        client.wait_for_output("✅ Cargado [tab_1]: " + platform.base + DASHBOARD)
        pid = client.proc.pid
        window = client.window_id()
        eventually(pid, lambda nodes: None if named(nodes, "page tab") else "no tab yet")

        def second_start(url):
            def run():
                subprocess.Popen([args.app, url], env=client.env, cwd=client.home,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                return False
            return run

        # A snack message: a link to another site that no program here opens.
        foreign = "https://sitio-ajeno.example/tarea"
        heard(pid, second_start(foreign), announced("No se puede abrir: " + foreign))

        # The offline card, with its button.
        heard(pid, second_start(platform.base + FAILING),
              announced("Sin conexión a internet. Reintentando automáticamente…"))
        eventually(pid, lambda nodes: None if ("panel", "Sin conexión a internet") in [(r, n) for r, n, _ in nodes] and
                   ("push button", "Reintentar ahora") in [(r, n) for r, n, _ in nodes]
                   else "the card and its button are named")

        # The zoom level.
        harness.focus(window)
        heard(pid, lambda: harness.keys("ctrl+plus") and False, announced("Zoom: 110 %"))
        print("1 passed, 0 failed")
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


def case_update_dialog(args):
    platform, client = start_client(args.app, "bad-signature")
    try:
        pid = client.proc.pid
        client.window_id()

        def failed_face(nodes):
            dialogs = [n for r, n, _ in nodes if r == "dialog"]
            if dialogs != ["Actualizando ORVIA"]:
                return f"one dialog named by its title: {dialogs}"
            texts = [n for r, n, _ in nodes if r == "label"]
            if "No se pudo descargar la actualización." not in texts:
                return f"the failure is said: {texts}"
            buttons = [(n, "focused" in s) for n, s in named(nodes, "push button")]
            if ("Descargar manualmente", True) not in buttons:
                return f"the manual download is named and has the keyboard: {buttons}"
            return None

        eventually(pid, failed_face, timeout=30)
        dialog = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Actualizando ORVIA$"],
                                capture_output=True, text=True).stdout.split()
        assert dialog, "the dialog's window"
        harness.focus(dialog[0], 20, 20)
        # A mandatory update has nothing to cancel.
        harness.keys("Escape")
        time.sleep(1.0)
        assert client.proc.poll() is None, "Escape ended the client"
        eventually(pid, failed_face)
        # The window behind gets the keyboard (shown late, or clicked with no
        # window manager to keep the card above): the card takes it back.
        harness.focus(client.window_id())
        eventually(pid, failed_face)
        # Enter: the manual download (then the client ends, as after a click).
        harness.keys("Return")
        code = client.proc.wait(timeout=20)
        assert code == 0, f"exit code {code}:\n{client.output()}"
        print("1 passed, 0 failed")
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


def region_pixels(shot, box):
    """The (r, g, b) pixels of the screenshot's box (x, y, w, h)."""
    x, y, w, h = box
    ppm = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "ppm:-"],
                         capture_output=True, check=True).stdout
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum
        while ppm[at:at + 1].isspace():
            at += 1
        start = at
        while not ppm[at:at + 1].isspace():
            at += 1
        fields.append(ppm[start:at])
    data = ppm[at + 1:]
    return [tuple(data[i:i + 3]) for i in range(0, len(data) - 2, 3)]


def luminance(rgb):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def measured_contrast(pixels):
    """(ratio, background, foreground) of a control's box: the background is
    its most common colour, the foreground the pixel that stands out most
    from it (the core of a glyph or an icon's stroke)."""
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    foreground = max(counts, key=lambda p: ratio(p, background))
    return ratio(foreground, background), background, foreground


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return box.x, box.y, box.width, box.height


def window_origin(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True).stdout
    position = [line for line in out.splitlines() if "Position:" in line][0].split()[1]
    x, y = position.split(",")
    return int(x), int(y)


def case_contrast(args):
    """WCAG AA on what the strip draws: 4.5:1 for its small texts (the
    tabs' captions, the version), 3:1 for its icons (buttons that are not
    dimmed; dimmed ones are exempt, as inactive controls). Then the ring
    that shows the keyboard's place."""
    platform, client = start_client(args.app)
    try:
        client.wait_for_output("✅ Cargado [tab_1]: " + platform.base + DASHBOARD)
        pid = client.proc.pid
        window = client.window_id()
        harness.focus(window)
        harness.keys("ctrl+t")
        client.wait_for_output("✅ Cargado [tab_2]")
        eventually(pid, lambda nodes: None if len(named(nodes, "page tab")) == 2 else "two tabs")
        time.sleep(0.5)
        ox, oy = window_origin(window)
        shot = harness.screenshot(os.path.join(args.out, "strip_contrast.png"))
        wanted = []
        for role, name, states, node in tree(pid, with_nodes=True):
            if "visible" not in states:
                continue
            if role == "push button" and name in STRIP_BUTTONS + ["Cerrar pestaña"] and "sensitive" in states:
                wanted.append((f"{name} (icono)", node, 3.0))
            elif role == "page tab":
                label = "activa" if "selected" in states else "inactiva"
                wanted.append((f"pestaña {label} «{name}»", node, 4.5))
            elif role == "label" and name.startswith("Versión "):
                wanted.append(("versión", node, 4.5))
        assert len(wanted) == 3 + 2 + 2 + 1, [w[0] for w in wanted]
        failures, report = [], []
        for what, node, needed in wanted:
            x, y, w, h = extents(node)
            assert w > 0 and h > 0, (what, x, y, w, h)
            found, background, foreground = measured_contrast(region_pixels(shot, (ox + x, oy + y, w, h)))
            report.append(f"{what}: {found:.2f}:1 ({foreground} on {background}), needs {needed}:1")
            if found < needed:
                failures.append(report[-1])
        print("\n".join(report))
        assert not failures, "below WCAG AA:\n" + "\n".join(failures)

        # The keyboard's place shows: what changes around a control when the
        # focus comes to it stands out 3:1 from the control's background.
        # Tried on a dimmed button and on the white active tab (the second).
        harness.click(window, 20, 19)
        place = 0  # Inicio; then Atrás, Adelante, Recargar, tab, close, tab
        for target, wanted_focus in ((2, ("push button", "Adelante")), (6, ("page tab", "Panel principal"))):
            harness.keys(*["Tab"] * (target - place))
            assert focused(pid) == wanted_focus, (target, focused(pid))
            node = [n for r, name, s, n in tree(pid, with_nodes=True) if "focused" in s][-1]
            time.sleep(0.4)
            with_focus = harness.screenshot(os.path.join(args.out, "strip_focus_on.png"))
            harness.keys("shift+Tab")
            place = target - 1
            time.sleep(0.4)
            without = harness.screenshot(os.path.join(args.out, "strip_focus_off.png"))
            x, y, w, h = extents(node)
            # Wide of the control: its padding lies outside what AT-SPI reports.
            box = (ox + x - 12, oy + y, w + 24, h)
            on, off = region_pixels(with_focus, box), region_pixels(without, box)
            _, background, _ = measured_contrast(off)
            ring = [a for a, b in zip(on, off) if a != b and ratio(a, background) >= 3.0]
            assert len(ring) >= 2 * h // 2, (wanted_focus, len(ring), background, (x, y, w, h))
        print("1 passed, 0 failed")
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--case", choices=["strip", "announcements", "update-dialog", "contrast"], default="strip")
    parser.add_argument("--out", default=None)
    args = parser.parse_args()
    {"strip": case_strip, "announcements": case_announcements, "update-dialog": case_update_dialog,
     "contrast": case_contrast}[args.case](args)


if __name__ == "__main__":
    main()
