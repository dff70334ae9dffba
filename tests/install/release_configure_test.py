"""A build meant for users: it refuses to configure without the installer
publisher's key (a build that can never update must not reach a user), takes
the key into the program, and reads no scripted test answer."""
import argparse
import os
import shutil
import subprocess
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def demo_key():
    with open(os.path.join(ROOT, "tests", "fixtures", "update", "demo-key.pub")) as f:
        return f.read().splitlines()[1]


def configure(cmake, build, key):
    env = dict(os.environ)
    env.pop("ORVIA_INSTALLER_PUBLIC_KEY", None)
    if key is not None:
        env["ORVIA_INSTALLER_PUBLIC_KEY"] = key
    return subprocess.run([cmake, "--preset", "release", "-B", build], cwd=ROOT, env=env, capture_output=True,
                          text=True, timeout=120)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    args = parser.parse_args()
    key = demo_key()
    cases = [
        (None, False, "ORVIA_INSTALLER_PUBLIC_KEY"),
        ("", False, "ORVIA_INSTALLER_PUBLIC_KEY"),
        (key[:-1], False, "56 characters"),
        ("RW" + "!" * 54, False, "not a minisign public key"),
        (key, True, None),
    ]
    for given, ok, said in cases:
        build = tempfile.mkdtemp(prefix="orvia-release-")
        try:
            done = configure(args.cmake, build, given)
            assert (done.returncode == 0) == ok, (given, done.returncode, done.stderr[-2000:])
            if not ok:
                assert said in done.stderr, (given, done.stderr[-2000:])
                continue
            with open(os.path.join(build, "generated", "orvia_release.h")) as f:
                header = f.read()
            assert f'#define ORVIA_INSTALLER_PUBLIC_KEY "{key}"' in header, header
            assert "#define ORVIA_TEST_HOOKS 0" in header, header
        finally:
            shutil.rmtree(build, ignore_errors=True)
    print(f"{len(cases)} passed, 0 failed")


if __name__ == "__main__":
    main()
