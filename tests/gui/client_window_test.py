#!/usr/bin/env python3
"""The client opens its window on the demo platform and shows it."""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    platform = harness.DemoPlatform()
    client = harness.Client(args.app, platform.base)
    try:
        window = client.window_id()
        width, height = harness.geometry(window)
        assert (width, height) == (1280, 800), f"window is {width}x{height}"
        client.wait_for_output("📱 Device ID: vantix_")
        shot = harness.screenshot(os.path.join(args.out, "client_window.png"))
        # The window is not blank: something other than white is drawn in it.
        colours = {harness.pixel(shot, x, y) for x in range(200, 1200, 50) for y in range(100, 700, 50)}
        assert len(colours) > 1, "the window shows nothing"
        print("1 passed, 0 failed")
    finally:
        client.stop()
        platform.stop()
        client.cleanup()


if __name__ == "__main__":
    main()
