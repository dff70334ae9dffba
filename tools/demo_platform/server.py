#!/usr/bin/env python3
"""A local stand-in of the ORVIA platform, for the demo run and the tests.

Serves a few platform pages on 127.0.0.1 only. Start with --port 0 to get a
free port; the chosen port is printed as "READY <port>" on standard output
and, with --port-file, written to that file.

The version endpoint "/orvia/api/version.php" answers one of these update
scenarios, chosen with --update or at run time with
GET /__demo/update?scenario=NAME:

  none             no update (the default)
  forced           mandatory update with the signed demo installer
  forced-nolength  the same installer served without Content-Length
  forced-cut       the same installer, whose connection drops after half of
                   its announced length
  bad-signature    mandatory update whose installer signature does not match
  no-url           mandatory update without an installer URL
  error            HTTP 500
  slow             answers only after 15 s (beyond the client's 10 s)

The installer and its signature come from --update-dir (the test fixtures by
default), signed with the demo key pair there: a test key, never a publisher's.
The signature's trusted comment names the release that the forced document
announces, "orvia 5.2.0+60 orvia-setup.sh"; change both together.
GET /orvia/descargas/bench.bin?size=N streams N bytes (for the benchmark).
Files and file generators: see files.py. Links, meetings and a payment
gateway stand-in: see links.py. Dialogs, social sign-in and a
stalled platform: see back_home.py. Pages that call the app's script
handlers, and the token registration: see bridge.py. Web notifications:
see notices.py.
"""
import argparse
import html
import http.server
import json
import os
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

import back_home
import bridge
import files
import links
import notices

DASHBOARD = "/sistema/md_dashboard/dashboard.php"
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
UPDATE_SCENARIOS = ("none", "forced", "forced-nolength", "forced-cut", "bad-signature", "no-url", "error", "slow")
INSTALLER = "orvia-setup.sh"
INSTALLER_PATHS = {
    "forced": "/orvia/descargas/" + INSTALLER,
    "forced-nolength": "/orvia/descargas/sin-longitud/" + INSTALLER,
    "forced-cut": "/orvia/descargas/corte/" + INSTALLER,
    "bad-signature": "/orvia/descargas/firma-mala/" + INSTALLER,
}


def version_document(scenario, base):
    if scenario == "none":
        return {"latest_version": "5.1.19", "latest_build": 51, "force_update": False}
    doc = {"latest_version": "5.2.0", "latest_build": 60, "force_update": True,
           "message": "Hay una nueva versión de ORVIA."}
    path = INSTALLER_PATHS.get(scenario, INSTALLER_PATHS["forced"])
    if scenario != "no-url":
        doc["urls"] = {"windows": base + "/orvia/descargas/orvia-setup.exe"}
        doc["platforms"] = {"linux": {"urls": {"linux": base + path}}}
    return doc


def flip_signature(text):
    """The same signature file with one byte of the file's signature changed."""
    import base64
    lines = text.split("\n")
    blob = bytearray(base64.b64decode(lines[1]))
    blob[20] ^= 0x01
    lines[1] = base64.b64encode(bytes(blob)).decode()
    return "\n".join(lines)


def page(title, body):
    return f"""<!doctype html>
<html lang="es"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{html.escape(title)}</title>
<style>
 body {{ font-family: sans-serif; margin: 0; background: #f4f6fb; color: #1b2430; }}
 header {{ background: #1E88E5; color: white; padding: 18px 28px; font-size: 22px; }}
 main {{ padding: 24px 28px; }}
 .cards {{ display: grid; grid-template-columns: repeat(auto-fill, minmax(220px, 1fr)); gap: 16px; }}
 .card {{ background: white; border-radius: 10px; padding: 16px; box-shadow: 0 1px 4px #0002; }}
 a {{ color: #1565C0; }}
</style></head>
<body><header>ORVIA Aula Virtual · {html.escape(title)}</header><main>{body}</main></body></html>"""


PAGES = {
    DASHBOARD: ("Panel principal", f"""
<p>Bienvenido al aula virtual de demostración.</p>
<div class="cards">
 <div class="card"><h3>Mis cursos</h3><a id="cursos" href="/sistema/md_cursos/cursos.php">Ver cursos</a></div>
 <div class="card"><h3>Tareas</h3><a id="tareas" href="/sistema/md_tareas/tareas.php">Entregar una tarea</a></div>
 <div class="card"><h3>Calendario</h3><a id="iframe" href="/sistema/md_calendario/calendario.php">Ver calendario</a></div>
 <div class="card"><h3>Reportes</h3><a id="lento" href="/sistema/lento.php?s=8">Página lenta</a></div>
 <div class="card"><h3>Sin servicio</h3><a id="falla" href="/sistema/falla.php">Página que no carga</a></div>
 <div class="card"><h3>Descargas</h3><a id="descargas" href="/sistema/md_descargas/descargas.php">Archivos y reportes</a></div>
 <div class="card"><h3>Enlaces</h3><a id="enlaces" href="/sistema/md_enlaces/enlaces.php">Enlaces, reuniones y pagos</a></div>
 <div class="card"><h3>Ventanas</h3><a id="ventanas" href="/sistema/md_ventanas/ventanas.php">Diálogos, inicio de sesión y caídas</a></div>
 <div class="card"><h3>Imprimir y compartir</h3><a id="puente" href="/sistema/md_puente/puente.php">Pedidos a la app</a></div>
</div>"""),
    "/sistema/md_cursos/cursos.php": ("Mis cursos", """
<ul><li>Matemáticas 8.º A</li><li>Lengua y Literatura</li><li>Ciencias Naturales</li></ul>
<a href="/sistema/md_dashboard/dashboard.php">Volver al panel</a>"""),
    "/sistema/md_calendario/calendario.php": ("Calendario", """
<p>Calendario escolar (marco interno):</p>
<iframe id="marco" src="/sistema/md_calendario/marco.php" style="width: 100%; height: 240px; border: 1px solid #ccc"></iframe>"""),
    # A long course page with "parcial" seven times (in any case) for find in
    # page; it reports its viewport width (zoom) and Ctrl+F in its editor.
    "/sistema/md_cursos/reglamento.php": ("Reglamento del curso", """
<p>Evaluación del primer quimestre. El primer Parcial vale el 20 %; el segundo parcial, otro 20 %.</p>
<p>Quien falte a un PARCIAL presenta la justificación en tres días. El examen parcial de
recuperación se toma una sola vez.</p>
<div style="height: 1400px"></div>
<p>Las notas de cada parcial se publican en el aula. Revisión del parcial: dos días.</p>
<p>Un parcial no rendido cuenta como cero.</p>
<a id="parte2" href="?parte=2" style="position: fixed; left: 20px; bottom: 20px; width: 280px; height: 100px;
 background: #FFB300; color: #1b2430; display: flex; align-items: center; justify-content: center">Segunda parte</a>
<textarea id="editor" placeholder="Notas (editor con su propio Ctrl+F)"
 style="position: fixed; right: 20px; bottom: 20px; width: 600px; height: 100px; box-sizing: border-box"></textarea>
<script>
(function () {
  var last = 0;
  function report() {
    if (innerWidth === last) return;
    last = innerWidth;
    fetch('/__demo/report?w=' + innerWidth + '&page=' + encodeURIComponent(location.search));
  }
  report();
  setInterval(report, 200);
  document.getElementById('editor').addEventListener('keydown', function (e) {
    if (e.ctrlKey && e.key === 'f') {
      e.preventDefault();
      fetch('/__demo/report?editor=ctrl-f');
    }
  });
})();
</script>"""),
    "/sistema/md_calendario/marco.php": ("Marco del calendario", """
<p>Lunes: evaluación de Matemáticas.</p><a id="enlace-marco" href="/sistema/md_cursos/cursos.php">Cursos (en el marco)</a>"""),
}


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "OrviaDemo/1.0"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("demo_platform: " + (fmt % args) + "\n")

    def _send(self, status, body, content_type="text/html; charset=utf-8", headers=None):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def _record(self):
        with self.server.lock:
            self.server.requests.append({"method": self.command, "path": self.path,
                                         "referer": self.headers.get("Referer", "")})

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        self._record()
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query)
        back_home.wait_if_stalled(path)
        if path in ("/", ""):
            self._send(302, "", headers={"Location": DASHBOARD})
        elif path in PAGES:
            title, body = PAGES[path]
            self._send(200, page(title, body), headers=files.page_headers(path))
        elif path == "/sistema/md_tareas/tareas.php":
            self._send(200, page("Tareas", """
<form id="entrega" method="post" action="/sistema/md_tareas/tareas.php">
 <label>Comentario <input name="comentario" value="Mi tarea"></label>
 <button id="enviar" type="submit">Enviar tarea</button>
</form>"""))
        elif path == "/sistema/lento.php":
            seconds = min(float(query.get("s", ["8"])[0]), 60.0)
            time.sleep(seconds)
            self._send(200, page("Página lenta", f"<p>Cargó después de {seconds:g} s.</p>"))
        elif path == "/sistema/falla.php":
            # The connection drops without an answer: a network error.
            self.close_connection = True
            self.connection.shutdown(2)
        elif path == "/orvia/api/version.php":
            self._version()
        elif path.startswith("/orvia/descargas/"):
            self._download(path, query)
        elif path == "/__demo/update":
            scenario = query.get("scenario", [""])[0]
            if scenario not in UPDATE_SCENARIOS:
                self._send(400, "unknown scenario", "text/plain")
            else:
                self.server.update_scenario = scenario
                self._send(200, scenario, "text/plain")
        elif bridge.handle(self, url, page):
            pass
        elif files.handle(self, url, page):
            pass
        elif back_home.handle(self, url, page):
            pass
        elif links.handle(self, url, page):
            pass
        elif notices.handle(self, url, page):
            pass
        elif path == "/__demo/report":
            self._send(204, "")  # what the page reports is in the request log
        elif path == "/__demo/requests":
            with self.server.lock:
                self._send(200, json.dumps(self.server.requests), "application/json")
        else:
            self._send(404, page("No encontrado", "<p>La página no existe.</p>"))

    def _version(self):
        scenario = self.server.update_scenario
        if scenario == "error":
            self._send(500, page("Error", "<p>Error interno.</p>"))
            return
        if scenario == "slow":
            time.sleep(15)
        base = "http://" + self.headers.get("Host", "127.0.0.1")
        self._send(200, json.dumps(version_document(scenario, base)), "application/json; charset=utf-8")

    def _download(self, path, query):
        if path == "/orvia/descargas/bench.bin":
            self._stream_blob(int(query.get("size", ["0"])[0]))
            return
        name = path.rsplit("/", 1)[1]
        signature = name.endswith(".minisig")
        source = os.path.join(self.server.update_dir, INSTALLER + (".minisig" if signature else ""))
        if name not in (INSTALLER, INSTALLER + ".minisig") or not os.path.exists(source):
            self._send(404, page("No encontrado", ""))
            return
        with open(source, "rb") as f:
            data = f.read()
        if signature and "/firma-mala/" in path:
            data = flip_signature(data.decode()).encode()
        if not signature and "/corte/" in path:
            # The whole length announced, half of it sent, then the line drops.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.close_connection = True
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if not signature and "/sin-longitud/" in path:
            # No Content-Length: the end of the body is the end of the connection.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            for i in range(0, len(data), 64):
                self.wfile.write(data[i:i + 64])
                self.wfile.flush()
                time.sleep(0.05)
            return
        self._send(200, data, "application/octet-stream")

    def _stream_blob(self, size):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        block = bytes(range(256)) * 4096  # 1 MiB
        left = size
        while left > 0:
            n = min(left, len(block))
            self.wfile.write(block[:n] if n < len(block) else block)
            left -= n

    def do_POST(self):
        self._record()
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        if bridge.handle_post(self, urllib.parse.urlsplit(self.path), body):
            return
        if links.handle_post(self, urllib.parse.urlsplit(self.path), body, page):
            pass
        elif urllib.parse.urlsplit(self.path).path == "/sistema/md_tareas/tareas.php":
            fields = urllib.parse.parse_qs(body)
            comment = html.escape(fields.get("comentario", [""])[0])
            self._send(200, page("Tarea enviada", f"<p id='recibido'>Recibido: {comment}</p>"))
        else:
            self._send(404, page("No encontrado", ""))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--update", choices=UPDATE_SCENARIOS, default="none")
    parser.add_argument("--update-dir", default=os.path.join(ROOT, "tests", "fixtures", "update"))
    args = parser.parse_args()
    try:
        server = Server(("127.0.0.1", args.port), Handler)
    except OSError as error:
        print(f"demo platform: cannot listen on 127.0.0.1:{args.port} ({error.strerror}); "
              f"is another demo running? Choose another port with --demo-port.", file=sys.stderr)
        sys.exit(3)
    server.verbose = args.verbose
    server.requests = []
    server.lock = threading.Lock()
    server.update_scenario = args.update
    server.update_dir = args.update_dir
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(str(port))
        os.replace(args.port_file + ".tmp", args.port_file)
    print(f"READY {port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
