#!/usr/bin/env python3
"""The include checker on small made-up trees: a checker that lets a wrong
include through would keep the real tree's test green for nothing."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import include_layers  # noqa: E402

# One header per layer, so that any include below names a real file.
HEADERS = (
    "app/platform/executor.h",
    "app/platform/testing/fakes.h",
    "app/browser/navigation_policy.h",
    "app/downloads/downloads.h",
    "app/downloads/transfer_test.h",
    "app/update/installer.h",
    "app/shell/screen_state.h",
    "engine/include/orvia_engine/engine.h",
    "plugins/share/share_plugin.h",
    "plugins/permissions/permissions.h",
    "linux/host_window.h",
    "windows_host/win32_window.h",
    "tests/loopback/loopback_server.h",
)


class IncludeLayersTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = Path(self.folder.name)
        for header in HEADERS:
            self.write(header, "#pragma once\n")

    def tearDown(self):
        self.folder.cleanup()

    def write(self, relative, text):
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")

    def problems(self, relative, *includes):
        self.write(relative, "".join(f'#include "{name}"\n' for name in includes))
        try:
            count, problems = include_layers.check_tree(self.root)
        finally:
            (self.root / relative).unlink()
        self.assertGreater(count, 0)
        return problems

    def assertRefused(self, relative, include):
        problems = self.problems(relative, include)
        self.assertEqual(len(problems), 1, problems)
        self.assertTrue(problems[0].startswith(f"{relative}:1:"), problems)

    def assertAllowed(self, relative, *includes):
        self.assertEqual(self.problems(relative, *includes), [])

    def test_includes_that_point_down_pass(self):
        self.assertAllowed("app/browser/navigation_policy.cpp", "app/browser/navigation_policy.h",
                           "app/platform/executor.h")
        self.assertAllowed("app/shell/screen_state.cpp", "app/browser/navigation_policy.h",
                           "app/downloads/downloads.h", "app/update/installer.h", "orvia_engine/engine.h")
        self.assertAllowed("plugins/share/share_plugin.cpp", "plugins/share/share_plugin.h",
                           "app/platform/executor.h", "orvia_engine/engine.h")
        self.assertAllowed("linux/main.cpp", "linux/host_window.h", "orvia_engine/engine.h", "app/platform/executor.h")
        self.assertAllowed("app/platform/log.cpp", "orvia_version.h", "orvia_release.h")
        # The Windows host names its headers from its own folder.
        self.assertAllowed("windows_host/main.cpp", "win32_window.h")

    def test_an_include_back_up_fails(self):
        self.assertRefused("app/platform/log.cpp", "app/browser/navigation_policy.h")
        self.assertRefused("app/browser/tab_view_setup.h", "app/shell/screen_state.h")
        self.assertRefused("engine/engine_gtk.cpp", "app/platform/executor.h")
        self.assertRefused("linux/main.cpp", "app/shell/screen_state.h")
        self.assertRefused("windows_host/main.cpp", "app/platform/executor.h")
        # A path that climbs out of the folder is read as the file it names.
        self.assertRefused("app/update/installer.cpp", "../shell/screen_state.h")

    def test_an_include_sideways_fails(self):
        self.assertRefused("app/update/installer.cpp", "app/browser/navigation_policy.h")
        self.assertRefused("app/downloads/downloads.cpp", "app/browser/navigation_policy.h")
        self.assertRefused("app/browser/external_links.cpp", "app/downloads/downloads.h")
        self.assertRefused("app/page_requests/script_bridge.cpp", "app/update/installer.h")
        self.assertRefused("plugins/share/share_plugin.cpp", "plugins/permissions/permissions.h")
        self.assertRefused("plugins/share/share_plugin.cpp", "app/shell/screen_state.h")

    def test_test_helpers_are_for_tests_only(self):
        self.assertAllowed("app/browser/navigation_policy_test.cpp", "app/platform/testing/fakes.h")
        self.assertRefused("app/browser/navigation_policy.cpp", "app/platform/testing/fakes.h")
        self.assertRefused("app/browser/testing_support.h", "app/platform/testing/fakes.h")
        # A fixture shared by a folder's tests is a test too, and only tests use it.
        self.assertAllowed("app/downloads/downloads_test.h", "app/platform/testing/fakes.h")
        self.assertAllowed("app/downloads/downloads_test.cpp", "app/downloads/transfer_test.h")
        self.assertRefused("app/downloads/downloads.cpp", "app/downloads/transfer_test.h")
        # A test keeps its folder's rule for everything else.
        self.assertRefused("app/browser/navigation_policy_test.cpp", "app/shell/screen_state.h")
        self.assertRefused("app/platform/url_test.cpp", "tests/loopback/loopback_server.h")

    def test_an_include_of_no_known_file_fails(self):
        self.assertRefused("app/browser/navigation_policy.cpp", "app/browser/gone.h")
        self.assertRefused("app/browser/navigation_policy.cpp", "orvia_unheard_of.h")

    def test_an_empty_root_is_not_a_pass(self):
        with tempfile.TemporaryDirectory() as empty:
            self.assertEqual(include_layers.main(["--root", empty]), 1)
        self.assertEqual(include_layers.main(["--root", str(self.root)]), 0)


if __name__ == "__main__":
    unittest.main()
