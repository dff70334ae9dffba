#!/usr/bin/env python3
"""Includes point down only: every `#include "..."` of the app, the plug-ins,
the engine and the host programs must name a file of a layer that its own
layer may use. The build's static libraries say the same for symbols; this
says it for headers, which a shared include root cannot stop.

Exits 1 and names each offending line; there is no list of exceptions.
"""

import argparse
import re
import sys
from pathlib import Path

SCANNED = ("app", "plugins", "engine", "linux", "windows_host")
SOURCE_SUFFIXES = (".cpp", ".h")
# Written by CMake at configure time (cmake/version.cmake, release.cmake):
# build facts without a layer of their own.
GENERATED = {"orvia_version.h", "orvia_release.h"}
TESTING = "app/platform/testing"

# Layer -> the layers it may include, lowest first. The first prefix that
# matches a path names its layer, so sub-folders come before their parents.
RULES = (
    # The interfaces the app owns and their GLib adapters and test fakes.
    ("app/platform", ("app/platform",)),
    # Siblings: what one of them asks of another is a contract that lives
    # in app/platform, so that none of them is built on top of another.
    ("app/browser", ("app/platform", "app/browser")),
    ("app/downloads", ("app/platform", "app/downloads")),
    ("app/update", ("app/platform", "app/update")),
    # Requests that page scripts make: they use browsing rules and files.
    ("app/page_requests", ("app/platform", "app/browser", "app/downloads", "app/page_requests")),
    # The shell puts the app together; its module entry is the engine's.
    ("app/shell", ("app/platform", "app/browser", "app/downloads", "app/update", "app/page_requests", "app/shell", "engine")),
    ("engine", ("engine",)),
    # A plug-in serves the app's interfaces on the engine; one plug-in never
    # reaches into another (see plugin_layer).
    ("plugins", ("app/platform", "engine")),
    # The host programs start the engine; the app module is loaded, never
    # included.
    ("linux", ("linux", "engine", "app/platform")),
    ("windows_host", ("windows_host", "engine")),
)


def layer_of(relative):
    """The layer of a path relative to the root, or None outside them all."""
    if relative.startswith("engine/include/"):
        return "engine"
    if relative.startswith("plugins/"):
        return plugin_layer(relative)
    for layer, _ in RULES:
        if relative == layer or relative.startswith(layer + "/"):
            return layer
    return None


def plugin_layer(relative):
    parts = relative.split("/")
    return "/".join(parts[:2]) if len(parts) > 2 else "plugins"


def allowed_layers(layer):
    if layer.startswith("plugins/"):
        return next(allowed for name, allowed in RULES if name == "plugins") + (layer,)
    return next(allowed for name, allowed in RULES if name == layer)


def search_dirs(root, source):
    dirs = [source.parent, root, root / "engine" / "include"]
    # The Windows host names its headers from its own folder and its tests'
    # (windows_host/CMakeLists.txt, windows_host/tests/CMakeLists.txt).
    if source.relative_to(root).parts[0] == "windows_host":
        dirs += [root / "windows_host", root / "windows_host" / "tests"]
    return dirs


def resolve(root, source, name):
    """The included file relative to the root, GENERATED, or None."""
    for directory in search_dirs(root, source):
        candidate = (directory / name).resolve()
        if candidate.is_file():
            try:
                return candidate.relative_to(root.resolve()).as_posix()
            except ValueError:
                return None
    return "GENERATED" if name in GENERATED else None


def is_test(source):
    # A fixture that several test files of a folder share is a test header.
    return source.name.endswith(("_test.cpp", "_test.h"))


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def check_file(root, source):
    relative = source.relative_to(root).as_posix()
    layer = layer_of(relative)
    allowed = allowed_layers(layer)
    problems = []
    for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        name = match.group(1)
        where = f"{relative}:{number}: \"{name}\""
        target = resolve(root, source, name)
        if target is None:
            problems.append(f"{where} names no file of the tree nor a generated header")
            continue
        if target == "GENERATED":
            continue
        target_layer = layer_of(target)
        if target_layer is None or target_layer not in allowed:
            problems.append(f"{where} is in {target_layer or target}; {layer} may include only {', '.join(allowed)}")
            continue
        # Fakes and test servers are for tests: production code that needs
        # one would ship it.
        in_testing = target.startswith(TESTING + "/") or target.endswith("_test.h")
        if in_testing and not is_test(source) and not relative.startswith(TESTING + "/"):
            problems.append(f"{where} is a test helper; only tests (*_test.cpp, *_test.h) and {TESTING} may include it")
    return problems


def sources(root):
    for top in SCANNED:
        folder = root / top
        if folder.is_dir():
            yield from sorted(p for p in folder.rglob("*") if p.is_file() and p.name.endswith(SOURCE_SUFFIXES))


def check_tree(root):
    """(files checked, problems)."""
    root = root.resolve()
    files = list(sources(root))
    problems = [problem for source in files for problem in check_file(root, source)]
    return len(files), problems


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[2])
    args = parser.parse_args(argv)
    count, problems = check_tree(args.root)
    for problem in problems:
        print(problem)
    if count == 0:
        print(f"no sources under {args.root}: wrong root?")
        return 1
    print(f"{count} files, {len(problems)} includes against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
