#!/usr/bin/env python3
"""Every GUI test takes a display from CTest's pool: it asks for one slot of
"displays" and runs through tests/display/slot, which puts it on that display
and a session bus of its own. A GUI test registered any other way would run
on ctest's own display beside others, its windows under theirs.

Reads the build's test list (ctest --show-only=json-v1, under a display for
the GoogleTest listings) and names each GUI test that breaks the rule."""

import argparse
import json
import subprocess
import sys


def problems(test):
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    if "gui" not in props.get("LABELS", []):
        return []
    found = []
    groups = props.get("RESOURCE_GROUPS", [])
    kinds = [r[".type"] for g in groups for r in g.get("requirements", [])]
    if kinds != ["displays"]:
        found.append("does not take one slot of 'displays' (RESOURCE_GROUPS displays:1)")
    locks = props.get("RESOURCE_LOCK", [])
    if "display" in locks:
        found.append("still takes the old display lock")
    command = test.get("command") or [""]
    if not command[0].endswith("tests/display/slot"):
        found.append("does not run through tests/display/slot")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--ctest", default="ctest")
    args = parser.parse_args()
    listing = subprocess.run([args.ctest, "--test-dir", args.build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    bad = [(t["name"], p) for t in tests for p in problems(t)]
    for name, problem in bad:
        print(f"{name}: {problem}")
    gui = sum(1 for t in tests if any(p["name"] == "LABELS" and "gui" in p["value"] for p in t.get("properties", [])))
    if bad:
        return 1
    print(f"{gui} GUI tests, each on a display of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
