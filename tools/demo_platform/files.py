"""Files and file generators of the demo platform.

Every path below answers GET and HEAD (HEAD with the same head, no body):

  /sistema/md_descargas/descargas.php   a page with a link to every case below
  /archivos/tareas/guia.pdf             a stored PDF
  /archivos/12345                       a stored file without extension (octet-stream)
  /archivos/no_existe.pdf               404
  /archivos/grande.zip?size=N           N bytes (200 MB by default), streamed;
                                        &pausa=MS waits MS milliseconds after
                                        every 256 KiB (a slow line)
  /sistema/reportes/exportar_notas.php  a PDF generator without Content-Disposition
  /sistema/descargar.php?cd=FORM        a PDF named by a Content-Disposition form:
                                        extendido, comillas, simple, ambos,
                                        ambos-invertido, malformado, peligroso,
                                        puntos, nulo
  /sistema/descargar.php?estado=N       status N (403, 404, ...) with an HTML page
  /sistema/descargar.php?corte=1        announces 1 MiB, sends half and hangs up
  /sistema/descargar_lento.php          HEAD answers after 20 s, GET at once
  /sistema/exportar_vista.php           a generator by its name that is a page
  /sistema/reportes/reporte_pdf.php     a page (its name ends in "_pdf.php")
  /sistema/visor_pdf.php?archivo=PATH   a viewer page around a stored file
  /sistema/md_reportes/boletin_download.php
                                        a PDF only with the session cookie that
                                        the dashboard sets; else an HTML 403 page
  /sistema/md_descargas/blob.php        a page that saves files from blob: and
                                        data: URLs
  /__demo/archivos                      JSON: every request above, with its
                                        method, user agent and whether it
                                        carried the session cookie
"""
import base64
import html
import http.cookies
import json
import socket
import threading
import time
import urllib.parse

DOWNLOADS_PAGE = "/sistema/md_descargas/descargas.php"
DASHBOARD = "/sistema/md_dashboard/dashboard.php"
SESSION_COOKIE = "ORVIASESSID"
SESSION_VALUE = "demo-sesion-5119"
BIG_FILE_SIZE = 200 * 1024 * 1024
SLOW_HEAD_SECONDS = 20

_requests = []
_lock = threading.Lock()


def pdf_bytes(text):
    """A small valid one-page PDF that shows `text`."""
    stream = f"BT /F1 18 Tf 72 720 Td ({text}) Tj ET".encode("latin-1", "replace")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


# Content-Disposition forms of /sistema/descargar.php?cd=...
DISPOSITIONS = {
    "extendido": "attachment; filename*=UTF-8''Informe%20final%20de%20a%C3%B1o.pdf",
    "comillas": 'attachment; filename="Notas del curso.pdf"',
    "simple": "attachment; filename=notas_8A.pdf",
    "ambos": "attachment; filename=\"plano.pdf\"; filename*=UTF-8''extendido%20%C3%B1.pdf",
    "ambos-invertido": "attachment; filename*=UTF-8''extendido%20%C3%B1.pdf; filename=\"plano.pdf\"",
    "malformado": "attachment; filename*=UTF-8''mal%ZZnombre.pdf",
    "peligroso": 'attachment; filename="a:b?c#d.pdf"',
    "puntos": 'attachment; filename=".."',
    "nulo": "attachment; filename*=UTF-8''informe.exe%00.pdf",
}

LINKS = [
    ("guia", "/archivos/tareas/guia.pdf", "Guía de la tarea (archivo guardado)"),
    ("sin-extension", "/archivos/12345", "Archivo sin extensión"),
    ("no-existe", "/archivos/no_existe.pdf", "Archivo que no existe (404)"),
    ("grande", "/archivos/grande.zip", "Archivo grande (200 MB)"),
    ("exportar", "/sistema/reportes/exportar_notas.php?curso=8A", "Exportar notas (generador)"),
    *[(f"cd-{form}", f"/sistema/descargar.php?cd={form}", f"Content-Disposition: {form}")
      for form in DISPOSITIONS],
    ("prohibido", "/sistema/descargar.php?estado=403", "Descarga prohibida (403)"),
    ("corte", "/sistema/descargar.php?corte=1", "Descarga que se corta"),
    ("lento", "/sistema/descargar_lento.php", "Generador con HEAD lento"),
    ("vista", "/sistema/exportar_vista.php", "Exportar (una página)"),
    ("reporte", "/sistema/reportes/reporte_pdf.php", "Reporte (una página)"),
    ("visor", "/sistema/visor_pdf.php?archivo=/archivos/tareas/guia.pdf", "Visor de PDF"),
    ("boletin", "/sistema/md_reportes/boletin_download.php", "Boletín (necesita la sesión)"),
    ("blob", "/sistema/md_descargas/blob.php", "Descargas creadas por la página"),
]

BLOB_PAGE = """
<p>Archivos que crea la propia página:</p>
<button id="blob">Guardar nota (blob:)</button>
<a id="data" download="datos.pdf" href="data:application/pdf;base64,{pdf}">Guardar datos (data:)</a>
<script>
document.getElementById('blob').addEventListener('click', () => {{
  const file = new Blob(['Nota creada en la página\\n'], {{type: 'text/plain'}});
  const link = document.createElement('a');
  link.href = URL.createObjectURL(file);
  link.download = 'nota.txt';
  document.body.appendChild(link);
  link.click();
}});
</script>"""


def page_headers(path):
    """Extra response headers of a platform page: the dashboard starts the session."""
    if path == DASHBOARD:
        return {"Set-Cookie": f"{SESSION_COOKIE}={SESSION_VALUE}; Path=/; HttpOnly"}
    return {}


def _has_session(handler):
    cookies = http.cookies.SimpleCookie()
    try:
        cookies.load(handler.headers.get("Cookie", ""))
    except http.cookies.CookieError:
        return False
    morsel = cookies.get(SESSION_COOKIE)
    return morsel is not None and morsel.value == SESSION_VALUE


def _record(handler, path):
    with _lock:
        _requests.append({"method": handler.command, "path": path,
                          "user_agent": handler.headers.get("User-Agent", ""),
                          "session": _has_session(handler)})


def _send(handler, status, body, content_type, headers=None):
    data = body.encode("utf-8") if isinstance(body, str) else body
    handler.send_response(status)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Content-Length", str(len(data)))
    for name, value in (headers or {}).items():
        handler.send_header(name, value)
    handler.end_headers()
    if handler.command != "HEAD":
        handler.wfile.write(data)


def _pdf(handler, text, disposition=None):
    headers = {"Content-Disposition": disposition} if disposition else None
    _send(handler, 200, pdf_bytes(text), "application/pdf", headers)


def _stream(handler, size, content_type, pause=0.0):
    handler.send_response(200)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Content-Length", str(size))
    handler.end_headers()
    if handler.command == "HEAD":
        return
    block = bytes(range(256)) * (1024 if pause else 4096)  # 256 KiB on a slow line, else 1 MiB
    left = size
    try:
        while left > 0:
            n = min(left, len(block))
            handler.wfile.write(block if n == len(block) else block[:n])
            left -= n
            if pause and left > 0:
                handler.wfile.flush()
                time.sleep(pause)
    except (BrokenPipeError, ConnectionResetError):
        handler.close_connection = True  # the client stopped reading: a download it gave up


def _cut_off(handler):
    """Announces 1 MiB, sends half of it and hangs up."""
    handler.send_response(200)
    handler.send_header("Content-Type", "application/pdf")
    handler.send_header("Content-Length", str(1024 * 1024))
    handler.end_headers()
    handler.close_connection = True
    if handler.command == "HEAD":
        return
    handler.wfile.write(b"%PDF-1.4\n" + b"0" * (512 * 1024))
    handler.wfile.flush()
    handler.connection.shutdown(socket.SHUT_RDWR)


def handle(handler, url, page):
    """Answers `url` (a urllib.parse.SplitResult) when it is one of this
    module's paths; returns False otherwise. `page(title, body)` lays out an
    HTML page of the platform."""
    path = url.path
    query = urllib.parse.parse_qs(url.query)
    html_type = "text/html; charset=utf-8"
    if path == "/__demo/archivos":
        with _lock:
            _send(handler, 200, json.dumps(_requests), "application/json")
        return True
    if path == DOWNLOADS_PAGE:
        items = "".join(
            f'<li><a id="{key}" href="{html.escape(href)}">{html.escape(text)}</a></li>' for key, href, text in LINKS)
        body = (f"<ul>{items}</ul><p><a id=\"exportar-nueva\" target=\"_blank\" "
                f"href=\"/sistema/reportes/exportar_notas.php?curso=8B\">Exportar notas en otra ventana</a></p>")
        _send(handler, 200, page("Descargas", body), html_type)
        return True
    if not (path.startswith("/archivos/") or path.startswith("/sistema/")):
        return False

    if path.startswith("/archivos/") or path in (
            "/sistema/reportes/exportar_notas.php", "/sistema/descargar.php", "/sistema/descargar_lento.php",
            "/sistema/md_reportes/boletin_download.php"):
        _record(handler, handler.path)

    if path == "/archivos/tareas/guia.pdf":
        _pdf(handler, "Guia de la tarea")
    elif path == "/archivos/12345":
        _send(handler, 200, b"contenido sin extension\n", "application/octet-stream")
    elif path == "/archivos/grande.zip":
        pause = min(float(query.get("pausa", ["0"])[0]), 5000.0) / 1000.0
        _stream(handler, int(query.get("size", [str(BIG_FILE_SIZE)])[0]), "application/zip", pause)
    elif path.startswith("/archivos/"):
        _send(handler, 404, page("No encontrado", "<p>El archivo no existe.</p>"), html_type)
    elif path == "/sistema/reportes/exportar_notas.php":
        _pdf(handler, "Notas del curso " + query.get("curso", ["8A"])[0])
    elif path == "/sistema/descargar.php":
        if "estado" in query:
            status = int(query["estado"][0])
            _send(handler, status, page("Sin acceso", f"<p>Estado {status}.</p>"), html_type)
        elif "corte" in query:
            _cut_off(handler)
        else:
            form = query.get("cd", ["extendido"])[0]
            _pdf(handler, "Descarga " + form, DISPOSITIONS.get(form))
    elif path == "/sistema/descargar_lento.php":
        if handler.command == "HEAD":
            time.sleep(SLOW_HEAD_SECONDS)
        _pdf(handler, "Generador lento")
    elif path == "/sistema/exportar_vista.php":
        _send(handler, 200, page("Exportar", "<p>Elija el formato de exportación.</p>"), html_type)
    elif path == "/sistema/reportes/reporte_pdf.php":
        _send(handler, 200, page("Reporte", "<p>Reporte en pantalla.</p>"), html_type)
    elif path == "/sistema/visor_pdf.php":
        target = html.escape(query.get("archivo", ["/archivos/tareas/guia.pdf"])[0])
        _send(handler, 200, page("Visor de PDF", f'<iframe id="documento" src="{target}" '
                                 'style="width: 100%; height: 480px; border: 0"></iframe>'), html_type)
    elif path == "/sistema/md_reportes/boletin_download.php":
        if _has_session(handler):
            _pdf(handler, "Boletin de calificaciones", 'attachment; filename="boletin.pdf"')
        else:
            _send(handler, 403, page("Sesión requerida", "<p>Inicie sesión para descargar.</p>"), html_type)
    elif path == "/sistema/md_descargas/blob.php":
        body = BLOB_PAGE.format(pdf=base64.b64encode(pdf_bytes("Datos")).decode())
        _send(handler, 200, page("Descargas de la página", body), html_type)
    else:
        return False
    return True
