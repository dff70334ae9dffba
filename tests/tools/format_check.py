#!/usr/bin/env python3
"""The tree keeps the layout of its .clang-format: every C++ file of the app,
the engine, the plug-ins, the host programs, the tests and the benchmarks is
as `clang-format` would write it. Exits 1 and names each file that is not."""

import argparse
import shutil
import subprocess
import sys
from pathlib import Path

FOLDERS = ("app", "engine", "plugins", "linux", "windows_host", "tests", "bench")
SUFFIXES = (".cpp", ".h")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--clang-format", default=shutil.which("clang-format"))
    args = parser.parse_args()
    if not args.clang_format:
        print("clang-format is not installed", file=sys.stderr)
        return 1
    root = Path(args.root).resolve()
    files = sorted(p for top in FOLDERS if (root / top).is_dir()
                   for p in (root / top).rglob("*") if p.is_file() and p.name.endswith(SUFFIXES))
    if not files:
        print("no C++ file found under " + str(root), file=sys.stderr)
        return 1
    # One run for the whole tree; each place it would change is reported as
    # "path:line:column: error: code should be clang-formatted".
    result = subprocess.run([args.clang_format, "--dry-run", *map(str, files)], cwd=root, capture_output=True,
                            text=True)
    if result.returncode != 0:
        print(result.stderr, file=sys.stderr)
        return 1
    reported = {line.split(":", 1)[0] for line in result.stderr.splitlines() if "code should be clang-formatted" in line}
    unformatted = sorted(Path(name).resolve().relative_to(root).as_posix() for name in reported)
    for name in unformatted:
        print(f"{name}: not as .clang-format writes it (clang-format -i {name})")
    print(f"{len(files)} files, {len(unformatted)} not formatted")
    return 1 if unformatted else 0


if __name__ == "__main__":
    sys.exit(main())
