"""Pages that the navigation policy is tried on.

  /sistema/md_enlaces/enlaces.php     links of every kind: foreign and
                                      look-alike hosts, mail, telephone and
                                      messaging links, Zoom, Jitsi and "meet."
                                      meetings, new windows, a payment stand-in
  /__demo/pasarela?vuelta=paypal.com  a payment-gateway stand-in (the payment
                                      domain in its query makes it one for the
                                      policy); it shows the method, the body and
                                      the Referer it received
  /__demo/marco_ajeno.html            a frame that clicks its own link and posts
                                      its own form (shown from "localhost", the
                                      loopback's second name: another origin)
  /sistema/md_enlaces/hostil.php      a platform page whose embedded frames try
                                      what a hostile ad would: desktop apps
                                      without a click, blank and looping
                                      windows, "attachment" answers, the camera
  /__demo/anuncio_hostil.html         that frame (from "localhost")
"""
import html
import urllib.parse

INDEX = "/sistema/md_enlaces/enlaces.php"
GATEWAY = "/__demo/pasarela"
FOREIGN_FRAME = "/__demo/marco_ajeno.html"
HOSTILE = "/sistema/md_enlaces/hostil.php"
HOSTILE_FRAME = "/__demo/anuncio_hostil.html"
ATTACHMENT = "/__demo/adjunto_ajeno.pdf"


def _hostile_page(handler):
    port = handler.server.server_address[1]
    other = f"http://localhost:{port}"
    return f"""
<p>Cada marco de abajo es de otro origen e intenta, sin que nadie haga clic:
abrir Telegram y WhatsApp, abrir una ventana en blanco con el título de la
aplicación, abrir pestañas en bucle, ofrecer un archivo una y otra vez y usar
la cámara. Nada de eso debe pasar; el registro dice qué se rechazó.</p>
<iframe title="anuncio" src="{other}{HOSTILE_FRAME}" width="360" height="120"></iframe>
<iframe title="whatsapp" src="whatsapp://send?text=hola" width="120" height="60"></iframe>
<iframe title="adjunto" src="{other}{ATTACHMENT}" width="120" height="60"></iframe>
"""


HOSTILE_FRAME_HTML = """<!doctype html><meta charset="utf-8"><p>Publicidad
<button id="clic" onclick="window.open('https://es.wikipedia.org/wiki/Quito')">Un clic sí abre</button>
<script>
setTimeout(() => { location.href = 'tg://resolve?domain=spam'; }, 300);
setTimeout(() => {
  const w = window.open('');
  if (w) w.document.write('<title>ORVIA Aula Virtual</title><p>Ingrese su clave');
}, 600);
let n = 0;
const loop = setInterval(() => { window.open('/sistema/md_cursos/cursos.php'); if (++n > 20) clearInterval(loop); }, 50);
setInterval(() => { const f = document.createElement('iframe'); f.src = '/__demo/adjunto_ajeno.pdf?' + Date.now();
  f.style.display = 'none'; document.body.appendChild(f); }, 2000);
if (navigator.mediaDevices) navigator.mediaDevices.getUserMedia({video: true}).catch(() => {});
</script>"""


def _links_page(handler):
    port = handler.server.server_address[1]
    other = f"http://localhost:{port}"
    return f"""
<ul>
 <li><a id="ajeno" href="https://es.wikipedia.org/wiki/Quito">Un sitio ajeno (navegador del sistema)</a></li>
 <li><a id="parecido-pago" href="https://paypal.com.cobros-seguros.example/login">Parecido a PayPal</a></li>
 <li><a id="parecido-plataforma" href="https://orviaaula.com.evil.example/">Parecido a la plataforma</a></li>
 <li><a id="correo" href="mailto:secretaria@colegio.ec">Correo</a>,
     <a id="telefono" href="tel:+593991234567">teléfono</a>,
     <a id="whatsapp" href="whatsapp://send?phone=593991234567">WhatsApp</a></li>
 <li><a id="zoom" href="https://us02web.zoom.us/j/85512345678?pwd=clave">Zoom con clave</a>,
     <a id="zoom-sin" href="https://zoom.us/j/85512345678">Zoom sin clave</a></li>
 <li><a id="jitsi" href="https://meet.jit.si/clase-demo">Jitsi</a>,
     <a id="meet" href="https://meet.colegio.example/sala">meet.</a> (quedan en la pestaña)</li>
 <li><a id="pasarela" referrerpolicy="no-referrer" href="{GATEWAY}?vuelta=paypal.com">Pasarela (GET, sin Referer)</a></li>
 <li><form id="pago-post" method="post" action="{GATEWAY}?vuelta=paypal.com" referrerpolicy="no-referrer">
      <input name="monto" value="12.50"><button>Pasarela (POST)</button></form></li>
 <li><a id="nueva" target="_blank" href="/sistema/md_cursos/cursos.php">Cursos en una pestaña nueva</a>,
     <button id="abrir" onclick="window.open('/sistema/md_tareas/tareas.php')">window.open</button>,
     <button id="abrir-vacia" onclick="window.open('')">window.open('')</button></li>
</ul>
<iframe title="marco ajeno" src="{other}{FOREIGN_FRAME}" width="360" height="90"></iframe>
<p><a id="hostil" href="{HOSTILE}">Marcos hostiles</a></p>
"""


def _gateway_page(handler, method, body):
    referer = handler.headers.get("Referer", "(ninguno)")
    return (f"<p id='metodo'>Método: {html.escape(method)}</p>"
            f"<p id='referer'>Referer: {html.escape(referer)}</p>"
            f"<p id='cuerpo'>Cuerpo: {html.escape(body) or '(vacío)'}</p>")


def handle(handler, url, page):
    """Answers a GET for the paths above; False for any other."""
    if url.path == INDEX:
        handler._send(200, page("Enlaces", _links_page(handler)))
    elif url.path == GATEWAY:
        handler._send(200, page("Pasarela de pago", _gateway_page(handler, "GET", "")))
    elif url.path == HOSTILE:
        handler._send(200, page("Marcos hostiles", _hostile_page(handler)))
    elif url.path == HOSTILE_FRAME:
        handler._send(200, HOSTILE_FRAME_HTML)
    elif url.path == ATTACHMENT:
        handler._send(200, b"%PDF-1.4\n%anuncio\n", "application/pdf",
                      {"Content-Disposition": 'attachment; filename="premio.pdf"'})
    elif url.path == FOREIGN_FRAME:
        handler._send(200, """<!doctype html><meta charset="utf-8">
<a id="l" href="/__demo/marco_ajeno.html?paso=2">siguiente</a>
<form id="f" method="post" action="/__demo/pasarela?vuelta=paypal.com"><input name="x" value="1"></form>
<script>if (!location.search) setTimeout(() => document.getElementById('l').click(), 500);</script>""")
    else:
        return False
    return True


def handle_post(handler, url, body, page):
    """Answers a POST to the gateway stand-in; False for any other."""
    if url.path != GATEWAY:
        return False
    handler._send(200, page("Pasarela de pago", _gateway_page(handler, "POST", body)))
    return True
