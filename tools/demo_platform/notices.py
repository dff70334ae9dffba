"""A page that raises web notifications (the Notification API).

  /sistema/md_notificaciones/avisos.php   a wide button "Activar avisos" across
                                          the top: a click asks for permission
                                          and, ?tras=S seconds later (3 by
                                          default), raises "Nueva tarea
                                          publicada" and "Mensaje del tutor";
                                          with ?marco=1 also a frame of another
                                          site below it that tries the same
  /sistema/md_notificaciones/marco.php    that frame: its own button asks and
                                          raises "Aviso del marco ajeno"

What the pages learn is reported to /__demo/report (in the request log):
permiso=<answer> and marco=<answer> for the permission requests, and
pulsado=<tag> when a notification's onclick runs. Without a proxy the other
site is "localhost", the loopback's second name.
"""
import urllib.parse

PAGE = "/sistema/md_notificaciones/avisos.php"
FRAME = "/sistema/md_notificaciones/marco.php"

_BUTTON = ("display:block;width:100%;height:220px;font-size:32px;border:0;"
           "background:#1E88E5;color:white;cursor:pointer")


def _report(key, value):
    return f"fetch('/__demo/report?{key}=' + encodeURIComponent({value}))"


def _page(query, port):
    try:
        delay = max(0.0, min(float(query.get("tras", ["3"])[0]), 30.0))
    except ValueError:
        delay = 3.0
    frame = ""
    if query.get("marco", [""])[0] == "1":
        frame = (f'<iframe id="ajeno" src="http://localhost:{port}{FRAME}" '
                 'style="display:block;width:100%;height:240px;border:0;margin-top:20px"></iframe>')
    return f"""
<button id="activar" style="{_BUTTON}">Activar avisos</button>
{frame}
<script>
const avisar = (titulo, cuerpo, etiqueta) => {{
  const n = new Notification(titulo, {{ body: cuerpo, tag: etiqueta }});
  n.onclick = () => {_report('pulsado', 'etiqueta')};
}};
document.getElementById('activar').addEventListener('click', async () => {{
  const answer = await Notification.requestPermission();
  {_report('permiso', 'answer')};
  if (answer !== 'granted') return;
  setTimeout(() => {{
    avisar('Nueva tarea publicada', 'Matemáticas: entrega el viernes 12', 'tarea-12');
    avisar('Mensaje del tutor', 'Reunión de padres el lunes', 'mensaje-7');
  }}, {int(delay * 1000)});
}});
</script>"""


_FRAME_HTML = f"""<!doctype html><meta charset="utf-8">
<body style="margin:0;background:#fde2e2">
<button id="pedir" style="{_BUTTON};background:#b3261e">Marco ajeno: avisar</button>
<script>
document.getElementById('pedir').addEventListener('click', async () => {{
  let answer = 'error';
  try {{ answer = await Notification.requestPermission(); }} catch (e) {{}}
  {_report('marco', 'answer')};
  try {{ new Notification('Aviso del marco ajeno', {{ body: 'no debe llegar' }}); }} catch (e) {{}}
}});
</script>"""


def handle(handler, url, page):
    """Answers a GET for the paths above; False for any other."""
    if url.path == PAGE:
        port = handler.server.server_address[1]
        handler._send(200, page("Avisos", _page(urllib.parse.parse_qs(url.query), port)))
    elif url.path == FRAME:
        handler._send(200, _FRAME_HTML)
    else:
        return False
    return True
