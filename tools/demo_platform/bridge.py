"""Pages that ask the app for things: print, share and save through the script
handlers, location tracking, frames of other sites that try the same, and the
push-token registration.

  /sistema/md_puente/puente.php          a button for every handler case; starts the
                                         session; with ?marcos=1 also frames of
                                         another site, of a look-alike host and of a
                                         platform sub-host, which call at once
  /sistema/md_puente/marco.php?quien=X   a frame that calls the handlers at once and
                                         shows what it was answered
  /sistema/md_puente/rutas/mapa.php      tracking calls (relative tracking URLs
                                         resolve against this page)
  /sistema/md_puente/login.php           the sign-in form whose fields the app fills
  /archivos/123                          a PDF without a file name; needs the session
  /reportes/generar.php                  a PDF generator without a file name
  /archivos/foto.png                     a PNG image
  POST /sistema/md_notificaciones/registrar_token_web.php
                                         records the registration form
  /__demo/puente                         JSON: every request above, with its host,
                                         whether it carried the session cookie, its
                                         user agent and, for a POST, its fields

Other hosts are whatever reaches this server: the tests use it as the proxy of
every host. Without a proxy (the demo run on 127.0.0.1) the other site is
"localhost"; the look-alike and sub-host frames then simply fail to load.
"""
import html
import json
import threading
import urllib.parse
import zlib
import struct

import files

BRIDGE_PAGE = "/sistema/md_puente/puente.php"
FRAME_PAGE = "/sistema/md_puente/marco.php"
ROUTES_PAGE = "/sistema/md_puente/rutas/mapa.php"
LOGIN_PAGE = "/sistema/md_puente/login.php"
REGISTRATION = "/sistema/md_notificaciones/registrar_token_web.php"
RECORDED = ("/archivos/123", "/reportes/generar.php", "/archivos/foto.png", REGISTRATION)

_requests = []
_lock = threading.Lock()

# The calls of the bridge page: (button id, handler, arguments as script).
CALLS = [
    ("imprimir-absoluto", "ORVIAImprimir", "location.origin + '/archivos/tareas/guia.pdf'"),
    ("imprimir-relativo", "ORVIAImprimir", "'/archivos/123'"),
    ("imprimir-generador", "ORVIAImprimir", "'/reportes/generar.php'"),
    ("imprimir-foto", "ORVIAImprimir", "'/archivos/foto.png'"),
    ("imprimir-prohibido", "ORVIAImprimir", "'/sistema/descargar.php?estado=403'"),
    ("compartir-sin-esquema", "ORVIACompartir", "'//' + location.host + '/archivos/123'"),
    ("compartir-relativo", "ORVIACompartir", "'/archivos/123', 'Boletín 3'"),
    ("descargar-data", "ORVIADescargar", "'data:application/pdf;base64,JVBERi0xLjQK'"),
    ("descargar-blob", "ORVIADescargar", "window.URL.createObjectURL(new Blob(['nota'], {type: 'text/plain'}))"),
    ("descargar-vacio", "ORVIADescargar", "''"),
    ("descargar-nada", "ORVIADescargar", ""),
    ("descargar-nombre", "ORVIADescargar", "'/archivos/123', 'Boletín 3'"),
    ("descargar-barra", "ORVIADescargar", "'/archivos/123', 'a/b.docx'"),
    ("descargar-espacios", "ORVIADescargar", "'  /archivos/123  ', '   '"),
]

TRACKING = [
    ("gps-mayusculas", "'START', '12', 'seguimiento.php?ruta=12'"),
    ("gps-espacios", "' start ', 12, '/sistema/gps/ruta.php'"),
    ("gps-capital", "'Start', 'ruta-doce', 'https://gps.example/r'"),
    ("gps-dos", "'start', '7'"),
    ("gps-parar", "'stop'"),
    ("gps-activo", "'activo'"),
]

# What a page script uses to call the app; it answers "sin app" in a plain
# browser.
CALL_SCRIPT = """
<script>
function llamar(nombre, ...args) {
  const salida = document.getElementById('respuesta');
  if (!window.orvia) { salida.textContent = 'sin app'; return Promise.resolve(null); }
  return window.orvia.callHandler(nombre, ...args).then((r) => {
    salida.textContent = nombre + ' -> ' + JSON.stringify(r);
    return r;
  });
}
</script>"""


def png_bytes(width=4, height=3):
    """A small valid PNG of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    rows = b"".join(b"\x00" + b"\x1e\x88\xe5" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def _hosts(handler, query):
    host_port = handler.headers.get("Host", "127.0.0.1")
    host, _, port = host_port.partition(":")
    suffix = ":" + port if port else ""
    foreign = query.get("ajeno", ["localhost" if host == "127.0.0.1" else "anuncios.example"])[0]
    return {
        "ajeno": foreign + suffix,
        "parecido": host + ".evil.example" + suffix,
        "subhost": "escuela." + host + suffix,
    }


def _record(handler, path, fields=None):
    with _lock:
        _requests.append({"method": handler.command, "host": handler.headers.get("Host", ""), "path": path,
                          "session": files._has_session(handler),
                          "user_agent": handler.headers.get("User-Agent", ""),
                          "content_type": handler.headers.get("Content-Type", ""),
                          "referer": handler.headers.get("Referer", ""),
                          "fields": fields})


def _bridge_page(handler, query):
    hosts = _hosts(handler, query)
    buttons = "".join(
        f'<li><button id="{key}" onclick="{html.escape(f"llamar({chr(39)}{name}{chr(39)}" + (", " + args if args else "") + ")")}">'
        f"{html.escape(name)}({html.escape(args)})</button></li>" for key, name, args in CALLS)
    frames = "" if "marcos" not in query else "".join(
        f'<p>{label}: <iframe id="marco-{key}" src="//{hosts[key]}{FRAME_PAGE}?quien={key}" '
        f'style="width: 100%; height: 60px; border: 1px solid #ccc"></iframe></p>'
        for key, label in (("ajeno", "Otro sitio"), ("parecido", "Sitio parecido"),
                           ("subhost", "Sub-host de la plataforma")))
    body = f"""
<p>Pedidos de la página a la app. Respuesta: <output id="respuesta"></output></p>
<ul>{buttons}</ul>
<ul>{_tracking_buttons()}</ul>
<p><a id="rutas" href="{ROUTES_PAGE}">Seguimiento de rutas</a> · <a id="login" href="{LOGIN_PAGE}">Ingreso</a></p>
{frames}
{CALL_SCRIPT}"""
    return body


def _tracking_buttons():
    return "".join(
        f'<li><button id="{key}" onclick="{html.escape("llamar(" + chr(39) + "RIDIROZI" + chr(39) + ", " + args + ")")}">'
        f"RIDIROZI({html.escape(args)})</button></li>" for key, args in TRACKING)


def _frame_page(query):
    who = html.escape(query.get("quien", ["?"])[0])
    return f"""<!doctype html><meta charset="utf-8"><body style="margin: 4px; font: 13px sans-serif">
<output id="respuesta">{who}: esperando</output>
{CALL_SCRIPT}
<script>
Promise.all([llamar('ORVIAImprimir', '/archivos/123?marco={who}'),
             llamar('RIDIROZI', 'start', '99', '/sistema/gps/marco-{who}.php')])
  .then((r) => {{ document.getElementById('respuesta').textContent = '{who}: ' + JSON.stringify(r); }});
</script></body>"""


def handle(handler, url, page):
    """Answers GET and HEAD of this module's paths; False for any other."""
    path = url.path
    query = urllib.parse.parse_qs(url.query)
    html_type = "text/html; charset=utf-8"
    session = {"Set-Cookie": f"{files.SESSION_COOKIE}={files.SESSION_VALUE}; Path=/; HttpOnly"}
    if path == "/__demo/puente":
        with _lock:
            files._send(handler, 200, json.dumps(_requests), "application/json")
        return True
    if path in RECORDED:
        _record(handler, urllib.parse.urlunsplit(("", "", path, url.query, "")))
    if path == BRIDGE_PAGE:
        files._send(handler, 200, page("Pedidos a la app", _bridge_page(handler, query)), html_type, session)
    elif path == FRAME_PAGE:
        files._send(handler, 200, _frame_page(query), html_type)
    elif path == ROUTES_PAGE:
        files._send(handler, 200, page("Seguimiento de rutas",
                                       f"<p>Respuesta: <output id=\"respuesta\"></output></p>"
                                       f"<ul>{_tracking_buttons()}</ul>" + CALL_SCRIPT), html_type)
    elif path == LOGIN_PAGE:
        files._send(handler, 200, page("Ingreso", f"""
<form id="ingreso" method="post" action="{LOGIN_PAGE}">
 <label>Usuario <input name="usuario"></label>
 <input type="hidden" id="token_push" name="token_push">
 <input type="hidden" id="device_id" name="device_id">
 <input type="hidden" name="fcm_token">
 <button>Ingresar</button>
</form>
<div class="swal2-container" id="aviso">Aviso</div>
<script>
for (const campo of document.querySelectorAll('#ingreso input[type=hidden]'))
  campo.addEventListener('input', () => {{ campo.dataset.llenado = 'si'; }});
</script>"""), html_type)
    elif path == "/archivos/123":
        if files._has_session(handler):
            files._send(handler, 200, files.pdf_bytes("Archivo 123"), "application/pdf")
        else:
            files._send(handler, 403, page("Sesión requerida", "<p>Inicie sesión.</p>"), html_type)
    elif path == "/reportes/generar.php":
        files._send(handler, 200, files.pdf_bytes("Reporte generado"), "application/pdf")
    elif path == "/archivos/foto.png":
        files._send(handler, 200, png_bytes(), "image/png")
    else:
        return False
    return True


def handle_post(handler, url, body):
    """Answers a POST of this module's paths; False for any other."""
    if url.path != REGISTRATION:
        return False
    fields = urllib.parse.parse_qs(body, keep_blank_values=True)
    _record(handler, url.path, {name: values[0] for name, values in fields.items()})
    files._send(handler, 200, json.dumps({"ok": True}), "application/json")
    return True
