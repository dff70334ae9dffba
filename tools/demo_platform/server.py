#!/usr/bin/env python3
"""A local stand-in of the ORVIA platform, for the demo run and the tests.

Serves a few platform pages on 127.0.0.1 only. Start with --port 0 to get a
free port; the chosen port is printed as "READY <port>" on standard output
and, with --port-file, written to that file.
"""
import argparse
import html
import http.server
import json
import socketserver
import sys
import threading
import time
import urllib.parse

DASHBOARD = "/sistema/md_dashboard/dashboard.php"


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
</div>"""),
    "/sistema/md_cursos/cursos.php": ("Mis cursos", """
<ul><li>Matemáticas 8.º A</li><li>Lengua y Literatura</li><li>Ciencias Naturales</li></ul>
<a href="/sistema/md_dashboard/dashboard.php">Volver al panel</a>"""),
    "/sistema/md_calendario/calendario.php": ("Calendario", """
<p>Calendario escolar (marco interno):</p>
<iframe id="marco" src="/sistema/md_calendario/marco.php" style="width: 100%; height: 240px; border: 1px solid #ccc"></iframe>"""),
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
        if path in ("/", ""):
            self._send(302, "", headers={"Location": DASHBOARD})
        elif path in PAGES:
            title, body = PAGES[path]
            self._send(200, page(title, body))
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
        elif path == "/__demo/requests":
            with self.server.lock:
                self._send(200, json.dumps(self.server.requests), "application/json")
        else:
            self._send(404, page("No encontrado", "<p>La página no existe.</p>"))

    def do_POST(self):
        self._record()
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        if urllib.parse.urlsplit(self.path).path == "/sistema/md_tareas/tareas.php":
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
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    server.verbose = args.verbose
    server.requests = []
    server.lock = threading.Lock()
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(str(port))
        import os
        os.replace(args.port_file + ".tmp", args.port_file)
    print(f"READY {port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
