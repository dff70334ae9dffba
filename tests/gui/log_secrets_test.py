"""A whole run of the client on the demo platform, with a session cookie, a
sign-in code and a reset token in URLs, a password in a URL's userinfo, a
secret on the command line and a device id: none of their values may reach
the log, while the lines that name those pages still do."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from bridge import LOGIN_PAGE  # noqa: E402
from files import DASHBOARD, SESSION_VALUE  # noqa: E402

BOLETIN = "/sistema/md_reportes/boletin_download.php"
DEVICE_MADE = "vantix_1700000000000_"
SECRETS = {
    "session cookie": SESSION_VALUE,
    "device id": "q7w3e9r1",
    "reset token": "tok-5150",
    "sign-in code": "cod-2718",
    "userinfo password": "clave-3141",
    "option value": "arg-7781",
}


def files_requests(platform):
    with urllib.request.urlopen(platform.base + "/__demo/archivos", timeout=5) as r:
        return json.load(r)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    args = parser.parse_args()
    platform = harness.DemoPlatform("none")
    home = tempfile.mkdtemp(prefix="orvia-gui-")
    os.makedirs(os.path.join(home, "config", "ORVIA"))
    with open(os.path.join(home, "config", "ORVIA", "preferences.json"), "w") as f:
        json.dump({"device_id": DEVICE_MADE + SECRETS["device id"]}, f)
    port = platform.base.rsplit(":", 1)[1]
    report = platform.base + BOLETIN + "?token=" + SECRETS["reset token"]
    login = f"http://ana:{SECRETS['userinfo password']}@127.0.0.1:{port}{LOGIN_PAGE}?code={SECRETS['sign-in code']}"
    client = harness.Client(args.app, platform.base, home=home,
                            args=[report, "--clave=" + SECRETS["option value"], login])
    try:
        client.wait_for_output("✅ Cargado [tab_1]: " + platform.base + DASHBOARD)
        client.wait_for_output("📱 Device ID: " + DEVICE_MADE + "…")
        client.wait_for_output("✅ Cargado [tab_2]: " + platform.base + BOLETIN + "?token=…")
        # Once the dashboard has set the session, the report is a file,
        # fetched with the session cookie.
        again = subprocess.run([args.app, report], env=client.env, cwd=client.home, capture_output=True, text=True,
                               timeout=30)
        assert again.returncode == 0, (again.returncode, again.stderr)
        client.wait_for_output("📥 onDownloadStart: " + platform.base + BOLETIN + "?token=…")
        deadline = time.time() + 20
        while not any(r["method"] == "GET" and r["path"].startswith(BOLETIN) and r["session"]
                      for r in files_requests(platform)):
            assert time.time() < deadline, f"the app never fetched the report with the session: {files_requests(platform)}"
            time.sleep(0.2)
        client.wait_for_output("⚠️ Argumento ignorado (no es un enlace http o https): --clave=…")
        # The sign-in page's token routine logs the device id when it gives up.
        client.wait_for_output("_deviceId=" + DEVICE_MADE + "…", timeout=40)
        time.sleep(1)
        client.stop()
        with open(client.log_path, encoding="utf-8", errors="replace") as f:
            log = f.read()
        leaked = [name for name, value in SECRETS.items() if value in log]
        assert not leaked, f"secrets in the log: {leaked}\n{log}"
        print("1 passed, 0 failed")
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


if __name__ == "__main__":
    main()
