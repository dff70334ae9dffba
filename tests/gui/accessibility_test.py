"""The tab strip as a screen reader reads it, over AT-SPI: every control has
a Spanish name and the role it plays, the selected tab says so, dimmed
buttons say so, and the keyboard walks the strip in the order it is drawn."""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

try:
    import pyatspi
except ImportError:  # a Python of its own beside Debian's
    sys.path.append("/usr/lib/python3/dist-packages")
    import pyatspi

DASHBOARD = "/sistema/md_dashboard/dashboard.php"
STRIP_BUTTONS = ["Inicio", "Atrás", "Adelante", "Recargar", "Nueva pestaña"]


def tree(pid):
    """(role, name, states) of every node of the client's application, in
    tree order (the order focus moves in)."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            out = []

            def walk(node, depth):
                if node is None or depth > 60:
                    return
                try:
                    states = {pyatspi.stateToString(s) for s in node.getState().getStates()}
                    out.append((node.getRoleName(), node.name, states))
                    children = [node.getChildAtIndex(i) for i in range(node.childCount)]
                except Exception:  # a node that went away while read
                    return
                for child in children:
                    walk(child, depth + 1)

            walk(app, 0)
            return out
    return []


def eventually(pid, check, timeout=15.0):
    deadline = time.time() + timeout
    while True:
        nodes = tree(pid)
        problem = check(nodes)
        if problem is None:
            return nodes
        if time.time() > deadline:
            raise AssertionError(problem + "\n" + "\n".join(f"{r} {n!r} {sorted(s)}" for r, n, s in nodes))
        time.sleep(0.3)


def named(nodes, role):
    return [(n, s) for r, n, s in nodes if r == role]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    args = parser.parse_args()
    platform = harness.DemoPlatform("none")
    client = harness.Client(args.app, platform.base)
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

        # Keyboard focus walks the strip in the order it is drawn.
        harness.click(window, 20, 19)
        order = []
        for _ in range(len(STRIP_BUTTONS) + 2):
            focused = [n for r, n, s in tree(pid) if "focused" in s and r == "push button"]
            order.append(focused[0] if focused else None)
            harness.keys("Tab")
        expected = ["Inicio", "Atrás", "Adelante", "Recargar", "Cerrar pestaña", "Cerrar pestaña", "Nueva pestaña"]
        assert order == expected, order
        print("1 passed, 0 failed")
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


if __name__ == "__main__":
    main()
