#!/usr/bin/env python3
"""`cmake --install` into a temporary prefix: the program runs from there on
the demo platform, the desktop entry and the AppStream metadata validate,
and the icons come in the usual hicolor sizes."""
import argparse
import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "gui"))
import harness  # noqa: E402

APP_ID = "com.orviaaula.aulavirtual"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--cmake", default="cmake")
    args = parser.parse_args()

    prefix = tempfile.mkdtemp(prefix="orvia-prefix-")
    try:
        done = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr

        program = os.path.join(prefix, "bin", "orvia_app")
        assert os.path.islink(program), "bin/orvia_app is a link to the program"
        real = os.path.realpath(program)
        assert real.startswith(prefix + os.sep) and os.access(real, os.X_OK), real
        home = os.path.dirname(real)
        for name in ("data/app.so", "data/vantix_assets/assets/icon/logo.png",
                     "data/vantix_assets/assets/icon/logo-256.png", "liborvia_engine.so",
                     "liborvia_in_app_browser.so", "liborvia_permissions.so", "liborvia_share.so",
                     "liborvia_url_launcher.so"):
            assert os.path.isfile(os.path.join(home, name)), name

        desktop = os.path.join(prefix, "share", "applications", APP_ID + ".desktop")
        check = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        assert check.returncode == 0 and not check.stdout.strip(), check.stdout + check.stderr
        entry = configparser.RawConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(desktop, encoding="utf-8")
        keys = entry["Desktop Entry"]
        assert keys["Exec"] == f'"{program}" %U', keys["Exec"]
        assert keys["Icon"] == APP_ID and keys["StartupWMClass"] == APP_ID
        assert "MimeType" not in keys, "it handles no URL scheme of its own"

        metainfo = os.path.join(prefix, "share", "metainfo", APP_ID + ".metainfo.xml")
        check = subprocess.run(["appstreamcli", "validate", "--no-net", "--explain", metainfo],
                               capture_output=True, text=True)
        assert check.returncode == 0, check.stdout + check.stderr

        for size in (16, 24, 32, 48, 64, 128, 256, 512):
            icon = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", APP_ID + ".png")
            assert png_size(icon) == (size, size), (icon, png_size(icon))

        # The installed program runs from the prefix, its data found beside it.
        platform = harness.DemoPlatform()
        client = harness.Client(program, platform.base)
        try:
            client.window_id()
            client.wait_for_output("✅ Cargado [tab_1]: " + platform.base + "/sistema/md_dashboard/dashboard.php")
            client.stop()
            assert client.proc.returncode == 0, client.output()
        finally:
            client.stop()
            platform.stop()
            client.cleanup()
        print("1 passed, 0 failed")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    main()
