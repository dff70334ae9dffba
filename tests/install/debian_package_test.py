#!/usr/bin/env python3
"""The Debian package from `cpack -G DEB`: lintian passes it, apt installs
it on this machine, the installed program runs on the demo platform, and
`apt-get purge` takes every file of it away again."""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "gui"))
import harness  # noqa: E402

PACKAGE = "orvia-aula-virtual"
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def run(*command, env=None):
    done = subprocess.run(command, capture_output=True, text=True, env=env)
    assert done.returncode == 0, f"{' '.join(command)}:\n{done.stdout}{done.stderr}"
    return done.stdout


def build_package(cpack, build, out):
    run(cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out)
    made = glob.glob(os.path.join(out, f"{PACKAGE}_*_amd64.deb"))
    assert len(made) == 1, made
    return made[0]


def check_fields(deb):
    fields = {}
    for line in run("dpkg-deb", "--field", deb).splitlines():
        if line and not line.startswith(" "):
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    # Computed from the binaries: GTK and WebKit come in through what they link.
    depends = fields.get("Depends", "")
    for library in ("libgtk-4-1", "libwebkitgtk-6.0-4", "libsoup-3.0-0", "libsodium23", "libc6"):
        assert library + " " in depends or depends.endswith(library), (library, depends)
    # Named by hand: spell checking's Spanish dictionary, and Poppler, which
    # the printer loads when it first prints a PDF; no binary links either.
    named = [d.split(" ")[0] for d in depends.split(", ")]
    for package in ("hunspell-es", "libpoppler-glib8"):
        assert package in named, (package, depends)
    files = run("dpkg-deb", "--contents", deb)
    for path in (f"./usr/share/doc/{PACKAGE}/copyright", f"./usr/share/doc/{PACKAGE}/changelog.Debian.gz",
                 "./usr/share/man/man1/orvia_app.1.gz", "./usr/lib/orvia/data/app.so",
                 "./usr/bin/orvia_app -> ../lib/orvia/orvia_app"):
        assert path in files, (path, files)


def lintian(deb):
    # Errors and warnings fail unless the package's own overrides waive
    # them; each waiver carries its reason there and in the README.
    done = subprocess.run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning", deb],
                          capture_output=True, text=True)
    assert done.returncode == 0, "lintian:\n" + done.stdout + done.stderr


def owned_by_another_package(path):
    return subprocess.run(["dpkg-query", "--search", path], capture_output=True).returncode == 0


def left_behind(listed):
    """What of the package's list is still there: any file or link, and any
    directory that holds nothing and that no other package claims."""
    left = []
    for path in listed:
        if not os.path.lexists(path):
            continue
        if os.path.islink(path) or not os.path.isdir(path):
            left.append(path)
        elif not os.listdir(path) and not owned_by_another_package(path):
            left.append(path)
    return left


def run_installed_program():
    platform = harness.DemoPlatform()
    client = harness.Client("/usr/bin/orvia_app", platform.base)
    try:
        client.window_id()
        client.wait_for_output("✅ Cargado [tab_1]: " + platform.base + "/sistema/md_dashboard/dashboard.php")
        client.stop()
        assert client.proc.returncode == 0, client.output()
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", help="build folder whose CPackConfig.cmake makes the package")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--deb", help="a package already made, instead of --build")
    parser.add_argument("--skip-code", type=int, default=77)
    args = parser.parse_args()
    if not args.deb and not args.build:
        parser.error("--build or --deb")

    out = tempfile.mkdtemp(prefix="orvia-deb-")
    try:
        deb = args.deb or build_package(args.cpack, args.build, out)
        check_fields(deb)
        lintian(deb)
        if os.geteuid() != 0:
            print(f"SKIP: installing {os.path.basename(deb)} needs root (CI runs as root)")
            sys.exit(args.skip_code)

        installed = False
        try:
            run("apt-get", "install", "-y", "-q", "--reinstall", "--no-install-recommends", os.path.abspath(deb), env=APT_ENV)
            installed = True
            listed = run("dpkg-query", "--listfiles", PACKAGE).splitlines()
            assert "/usr/bin/orvia_app" in listed, listed
            run_installed_program()
        finally:
            # Never leave the machine with the package, even after a failure.
            if installed or subprocess.run(["dpkg-query", "--status", PACKAGE], capture_output=True).returncode == 0:
                run("apt-get", "purge", "-y", "-q", PACKAGE, env=APT_ENV)
        status = subprocess.run(["dpkg-query", "--show", "--showformat", "${db:Status-Status}", PACKAGE],
                                capture_output=True, text=True)
        assert status.returncode != 0 or status.stdout == "not-installed", status.stdout
        left = left_behind(listed)
        assert not left, "left after purge: " + ", ".join(left)
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
