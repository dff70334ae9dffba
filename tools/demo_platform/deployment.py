#!/usr/bin/env python3
"""Writes the deployment file that points the client at a platform base URL.

The platform's host takes the place of the app host, the school sub-host and
the bare domain; the outside services keep their production names. The
installer check uses the demo's test key pair (tests/fixtures/update), so the
demo platform's signed installer passes and nothing else does. The demo's
social sign-in stand-in answers on "localhost", the loopback's second name,
in the place of YouTube's sign-in host.
"""
import json
import os
import sys
import urllib.parse


SIGN_IN_HOST = "localhost"
DEMO_KEY = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "fixtures", "update", "demo-key.pub")


def demo_public_key():
    with open(DEMO_KEY) as f:
        return f.read().splitlines()[1].strip()


def deployment_for(base_url):
    host = urllib.parse.urlsplit(base_url).hostname or "127.0.0.1"
    return {
        "baseUrl": base_url.rstrip("/"),
        "allowedHosts": [
            host, host, host,
            "payphonetodoesposible.com", "pay.payphonetodoesposible.com", "kushkipagos.com",
            "paymentez.com", "datafast.com.ec", "deuna.app", "mercadopago.com", "paypal.com",
            "stripe.com", "accounts.google.com", SIGN_IN_HOST, "google.com",
            "googleusercontent.com", "gstatic.com", "googleapis.com",
        ],
        "socialLoginHosts": [
            "accounts.google.com", SIGN_IN_HOST, "facebook.com", "fb.com",
            "fbcdn.net", "googleusercontent.com", "gstatic.com",
        ],
        "meetingHost": "meet." + host,
        "installerPublisher": "ORVIA demo (test key)",
        "installerPublicKey": demo_public_key(),
    }


if __name__ == "__main__":
    base, out = sys.argv[1], sys.argv[2]
    with open(out, "w") as f:
        json.dump(deployment_for(base), f, indent=2)
