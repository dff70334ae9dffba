"""The demo platform's files and generators answer as the download tests
expect: types, Content-Disposition forms, statuses, the session cookie, the
slow HEAD, the cut-off body, a slow line and an installer cut in half."""
import http.client
import json
import os
import socket
import subprocess
import sys
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo_platform"))
import files  # noqa: E402


class FilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "demo_platform", "server.py"),
                                     "--port", "0"], stdout=subprocess.PIPE, text=True)
        line = cls.proc.stdout.readline().split()
        assert line and line[0] == "READY"
        cls.port = int(line[1])

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(timeout=10)
        cls.proc.stdout.close()

    def request(self, method, path, headers=None, timeout=10):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, headers=headers or {})
            response = conn.getresponse()
            return response, response.read()
        finally:
            conn.close()

    def test_stored_files_and_generators(self):
        cases = [
            ("/archivos/tareas/guia.pdf", 200, "application/pdf"),
            ("/archivos/12345", 200, "application/octet-stream"),
            ("/archivos/no_existe.pdf", 404, "text/html; charset=utf-8"),
            ("/sistema/reportes/exportar_notas.php?curso=8A", 200, "application/pdf"),
            ("/sistema/exportar_vista.php", 200, "text/html; charset=utf-8"),
            ("/sistema/reportes/reporte_pdf.php", 200, "text/html; charset=utf-8"),
            ("/sistema/visor_pdf.php?archivo=/archivos/tareas/guia.pdf", 200, "text/html; charset=utf-8"),
            ("/sistema/descargar.php?estado=403", 403, "text/html; charset=utf-8"),
            ("/sistema/md_descargas/blob.php", 200, "text/html; charset=utf-8"),
        ]
        for path, status, content_type in cases:
            with self.subTest(path=path):
                head, head_body = self.request("HEAD", path)
                get, body = self.request("GET", path)
                self.assertEqual((head.status, get.status), (status, status))
                self.assertEqual(head.getheader("Content-Type"), content_type)
                self.assertEqual(head.getheader("Content-Length"), get.getheader("Content-Length"))
                self.assertEqual(head_body, b"")
                self.assertEqual(len(body), int(get.getheader("Content-Length")))
                if content_type == "application/pdf":
                    self.assertTrue(body.startswith(b"%PDF-1.4") and body.rstrip().endswith(b"%%EOF"))

    def test_content_disposition_forms(self):
        for form, value in files.DISPOSITIONS.items():
            with self.subTest(form=form):
                response, _ = self.request("GET", "/sistema/descargar.php?cd=" + form)
                self.assertEqual(response.getheader("Content-Disposition"), value)
        self.assertIn("filename*=UTF-8''mal%ZZ", files.DISPOSITIONS["malformado"])

    def test_session_cookie_from_the_dashboard_opens_the_bulletin(self):
        path = "/sistema/md_reportes/boletin_download.php"
        response, _ = self.request("HEAD", path)
        self.assertEqual((response.status, response.getheader("Content-Type")), (403, "text/html; charset=utf-8"))
        dashboard, _ = self.request("GET", "/sistema/md_dashboard/dashboard.php")
        cookie = dashboard.getheader("Set-Cookie").split(";")[0]
        self.assertEqual(cookie, f"{files.SESSION_COOKIE}={files.SESSION_VALUE}")
        response, body = self.request("GET", path, {"Cookie": "otra=1; " + cookie, "User-Agent": "ORVIA-Vantix"})
        self.assertEqual(response.status, 200)
        self.assertEqual(response.getheader("Content-Disposition"), 'attachment; filename="boletin.pdf"')
        seen = json.loads(self.request("GET", "/__demo/archivos")[1])
        mine = [r for r in seen if r["path"] == path]
        self.assertEqual([(r["method"], r["session"]) for r in mine], [("HEAD", False), ("GET", True)])
        self.assertEqual(mine[-1]["user_agent"], "ORVIA-Vantix")

    def test_slow_head_and_quick_get(self):
        with self.assertRaises(socket.timeout):
            self.request("HEAD", "/sistema/descargar_lento.php", timeout=2)
        response, _ = self.request("GET", "/sistema/descargar_lento.php", timeout=2)
        self.assertEqual(response.status, 200)

    def test_cut_off_body_and_big_file(self):
        with self.assertRaises(http.client.IncompleteRead):
            self.request("GET", "/sistema/descargar.php?corte=1")
        response, body = self.request("GET", "/archivos/grande.zip?size=3000001")
        self.assertEqual((response.getheader("Content-Type"), len(body)), ("application/zip", 3000001))
        head, _ = self.request("HEAD", "/archivos/grande.zip")
        self.assertEqual(head.getheader("Content-Length"), str(200 * 1024 * 1024))

    def test_a_slow_line_and_an_installer_cut_in_half(self):
        started = time.monotonic()
        response, body = self.request("GET", "/archivos/grande.zip?size=600000&pausa=200")
        self.assertEqual(len(body), 600000)
        self.assertEqual(body[:512], bytes(range(256)) * 2)
        self.assertGreaterEqual(time.monotonic() - started, 0.4, "two pauses after the first two blocks")
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request("GET", "/orvia/descargas/corte/orvia-setup.sh")
        response = conn.getresponse()
        announced = int(response.getheader("Content-Length"))
        with self.assertRaises(http.client.IncompleteRead) as cut:
            response.read()
        conn.close()
        self.assertEqual(len(cut.exception.partial), announced // 2)

    def test_downloads_page_links_every_case(self):
        _, body = self.request("GET", files.DOWNLOADS_PAGE)
        for key, href, _ in files.LINKS:
            self.assertIn(f'id="{key}"', body.decode())
        self.assertIn('target="_blank"', body.decode())
        _, dashboard = self.request("GET", "/sistema/md_dashboard/dashboard.php")
        self.assertIn(files.DOWNLOADS_PAGE, dashboard.decode())


if __name__ == "__main__":
    unittest.main()
