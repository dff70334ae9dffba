"""Pages that back, home and recovery are tried on.

Each dialog page opens its dialog as it loads, with a small stand-in of the
library it names (the classes and globals that library leaves in a page, not
the library itself):

  /sistema/md_ventanas/ventanas.php          a page with a link to every case
  /sistema/md_ventanas/bootstrap.php         an open Bootstrap modal with its
                                             backdrop; ?jquery=1 adds jQuery
                                             with the modal plug-in
  /sistema/md_ventanas/sweetalert.php        an open SweetAlert2 dialog
  /sistema/md_ventanas/izimodal.php          an open iziModal and an iziToast
  /sistema/md_ventanas/fancybox.php          an open FancyBox (jQuery plug-in)
  /sistema/md_ventanas/capa_css.php          an overlay hidden only by the
                                             page's style sheet
  /sistema/md_ventanas/escape.php            a dialog of the page's own that it
                                             closes on Escape; the key it saw is
                                             kept in localStorage "demo-escape"
  /o/oauth2/auth                             a social sign-in stand-in, on any
                                             host; the demo links to it on
                                             "localhost", the loopback's second
                                             name, in a new tab (no history)
  /__demo/estancar?s=N                       for the next N seconds every page
                                             request is held unanswered, then
                                             answered; s=0 ends it at once

Pages record what they closed in window.demoCerrado.
"""
import html
import threading
import time
import urllib.parse

INDEX = "/sistema/md_ventanas/ventanas.php"
SIGN_IN = "/o/oauth2/auth"
STALL = "/__demo/estancar"

_stall_until = 0.0
_stall = threading.Condition()


def wait_if_stalled(path):
    """Holds a page request while the platform is stalled."""
    if path.startswith("/__demo/") or path.startswith("/orvia/"):
        return
    with _stall:
        while True:
            left = _stall_until - time.monotonic()
            if left <= 0:
                return
            _stall.wait(timeout=left)


def _set_stall(seconds):
    global _stall_until
    with _stall:
        _stall_until = time.monotonic() + seconds if seconds > 0 else 0.0
        _stall.notify_all()


# A jQuery stand-in: $(element or selector) with .modal('show'|'hide') when
# the Bootstrap plug-in is present, and $.fancybox when FancyBox is.
JQUERY = """
<script>
(function () {
  function Wrap(target) { this.el = typeof target === 'string' ? document.querySelector(target) : target; }
  function jQuery(target) { return new Wrap(target); }
  jQuery.fn = Wrap.prototype;
  window.jQuery = window.$ = jQuery;
})();
</script>"""

BOOTSTRAP_PLUGIN = """
<script>
jQuery.fn.modal = function (action) {
  var modal = this.el;
  if (action === 'hide') {
    modal.classList.remove('show');
    setTimeout(function () {
      modal.style.display = 'none';
      var backdrop = document.querySelector('.modal-backdrop');
      if (backdrop) backdrop.remove();
      document.body.classList.remove('modal-open');
      window.demoCerrado = 'jquery';
    }, 150);
  } else if (action === 'show') {
    abrirModal();
  }
  return this;
};
</script>"""

BOOTSTRAP = """
<style>
 .modal {{ display: none; position: fixed; inset: 0; z-index: 1050; }}
 .modal-dialog {{ background: white; max-width: 420px; margin: 80px auto; padding: 20px; border-radius: 8px; }}
 .modal-backdrop {{ position: fixed; inset: 0; background: #0008; z-index: 1040; }}
</style>
<p>Una ventana modal de Bootstrap {jquery_note}.</p>
<button id="abrir" onclick="abrirModal()">Abrir la ventana</button>
<p><a id="siguiente" href="/sistema/md_cursos/cursos.php">Otra página</a></p>
<div id="modal" class="modal fade" tabindex="-1">
 <div class="modal-dialog"><h3>Aviso del colegio</h3><p>Mañana no hay clases.</p>
 <button class="btn-close" onclick="cerrarModal()">Cerrar</button></div>
</div>
{scripts}
<script>
function abrirModal() {{
  var modal = document.getElementById('modal');
  modal.style.display = 'block';
  modal.classList.add('show');
  document.body.classList.add('modal-open');
  if (!document.querySelector('.modal-backdrop')) {{
    var backdrop = document.createElement('div');
    backdrop.className = 'modal-backdrop fade show';
    document.body.appendChild(backdrop);
  }}
}}
function cerrarModal() {{
  var modal = document.getElementById('modal');
  modal.style.display = 'none';
  modal.classList.remove('show');
  var backdrop = document.querySelector('.modal-backdrop');
  if (backdrop) backdrop.remove();
}}
abrirModal();
</script>"""

SWEETALERT = """
<style>
 .swal2-container { position: fixed; inset: 0; background: #0006; display: flex; align-items: center;
                    justify-content: center; }
 .swal2-popup { background: white; padding: 24px; border-radius: 8px; }
</style>
<p>Un diálogo de SweetAlert2.</p>
<button id="abrir" onclick="Swal.fire({title: '¿Enviar la tarea?'})">Abrir el diálogo</button>
<script>
window.Swal = {
  fire: function (options) {
    if (document.querySelector('.swal2-container')) return;
    var container = document.createElement('div');
    container.className = 'swal2-container swal2-center swal2-backdrop-show';
    container.innerHTML = '<div class="swal2-popup swal2-modal"><h2 class="swal2-title"></h2>' +
        '<button class="swal2-confirm">Sí</button> <button class="swal2-cancel">No</button></div>';
    container.querySelector('.swal2-title').textContent = options.title;
    container.querySelector('.swal2-confirm').onclick = function () { Swal.close(); };
    container.querySelector('.swal2-cancel').onclick = function () { Swal.close(); };
    document.body.appendChild(container);
  },
  close: function () {
    var container = document.querySelector('.swal2-container');
    if (!container) return;
    window.demoCerrado = 'swal';
    container.classList.replace('swal2-backdrop-show', 'swal2-backdrop-hide');
    setTimeout(function () { container.remove(); }, 100);
  }
};
Swal.fire({title: '¿Enviar la tarea?'});
</script>"""

IZIMODAL = """
<style>
 .iziModal { display: none; position: fixed; top: 80px; left: 50%; transform: translateX(-50%);
             background: white; padding: 20px; border-radius: 8px; box-shadow: 0 2px 12px #0005; }
 .iziModal.iziModal-isOpen { display: block; }
 .iziToast { position: fixed; right: 16px; bottom: 16px; background: #2e7d32; color: white; padding: 12px;
             border-radius: 6px; }
</style>
<p>Una ventana iziModal y un aviso iziToast.</p>
<button id="abrir" onclick="document.getElementById('izi').classList.add('iziModal-isOpen', 'iziModal-isAttached')">
 Abrir la ventana</button>
<div id="izi" class="iziModal iziModal-isOpen iziModal-isAttached">
 <h3>Calificaciones</h3><p>Ya están publicadas.</p><button class="iziModal-close">×</button>
</div>
<div class="iziToast">Tarea guardada</div>
<script>
document.querySelector('.iziModal-close').addEventListener('click', function () {
  document.getElementById('izi').classList.remove('iziModal-isOpen', 'iziModal-isAttached');
  window.demoCerrado = 'izimodal';
});
// The global the back button's script asks for; this stand-in only counts.
window.iziModal = { hide: function () { window.demoIziHide = (window.demoIziHide || 0) + 1; } };
</script>"""

FANCYBOX = JQUERY + """
<style>
 .fancybox-container { position: fixed; inset: 0; background: #000b; display: flex; align-items: center;
                       justify-content: center; }
 .fancybox-content { background: white; padding: 20px; border-radius: 8px; }
</style>
<p>Una imagen en FancyBox.</p>
<button id="abrir" onclick="jQuery.fancybox.open('Horario de clases')">Abrir la imagen</button>
<script>
jQuery.fancybox = {
  open: function (text) {
    if (document.querySelector('.fancybox-container')) return;
    var box = document.createElement('div');
    box.className = 'fancybox-container fancybox-is-open';
    box.innerHTML = '<div class="fancybox-content"></div>';
    box.firstChild.textContent = text;
    document.body.appendChild(box);
  },
  close: function (all) {
    var box = document.querySelector('.fancybox-container');
    if (box) { box.remove(); window.demoCerrado = 'fancybox'; }
  },
  getInstance: function () { return document.querySelector('.fancybox-container') ? {} : false; }
};
jQuery.fancybox.open('Horario de clases');
</script>"""

CSS_OVERLAY = """
<style>
 .overlay { display: none; position: fixed; inset: 0; background: #0008; }
</style>
<p>Esta página tiene una capa que solo su hoja de estilos oculta.</p>
<div id="capa" class="overlay"></div>"""

ESCAPE = """
<style>
 .mi-dialogo { position: fixed; top: 80px; left: 50%; transform: translateX(-50%); background: white;
               padding: 20px; border-radius: 8px; box-shadow: 0 2px 12px #0005; }
</style>
<p>Un diálogo propio de la página, que se cierra con Escape.</p>
<div id="dialogo" class="mi-dialogo"><h3>Encuesta</h3><p>Pulse Escape para cerrar.</p></div>
<script>
document.addEventListener('keydown', function (event) {
  if (event.key !== 'Escape' && event.keyCode !== 27) return;
  document.getElementById('dialogo').style.display = 'none';
  window.demoCerrado = 'escape';
  localStorage.setItem('demo-escape', event.key + ' ' + event.keyCode);
});
</script>"""

SIGN_IN_PAGE = """<!doctype html>
<html lang="es"><head><meta charset="utf-8"><title>Acceder con Google</title>
<style>body {{ font-family: sans-serif; margin: 60px auto; max-width: 420px; color: #202124; }}</style>
</head><body>
<h1>Acceder</h1>
<p>Página de inicio de sesión de demostración ({host}). No hay forma de volver desde aquí.</p>
<a id="continuar" href="{path}">Continuar</a>
</body></html>"""


def index_body(sign_in_url):
    cases = [
        ("bootstrap", "/sistema/md_ventanas/bootstrap.php", "Bootstrap sin jQuery"),
        ("bootstrap-jquery", "/sistema/md_ventanas/bootstrap.php?jquery=1", "Bootstrap con jQuery"),
        ("sweetalert", "/sistema/md_ventanas/sweetalert.php", "SweetAlert2"),
        ("izimodal", "/sistema/md_ventanas/izimodal.php", "iziModal e iziToast"),
        ("fancybox", "/sistema/md_ventanas/fancybox.php", "FancyBox"),
        ("capa", "/sistema/md_ventanas/capa_css.php", "Capa oculta por la hoja de estilos"),
        ("escape", "/sistema/md_ventanas/escape.php", "Diálogo que se cierra con Escape"),
    ]
    items = "".join(f'<li><a id="{i}" href="{html.escape(p)}">{html.escape(t)}</a></li>' for i, p, t in cases)
    return f"""
<p>Cada página abre su diálogo al cargar: «Atrás» lo cierra primero y, con otra pulsación, vuelve.</p>
<ul>{items}</ul>
<p><a id="login-social" target="_blank" href="{html.escape(sign_in_url)}">Inicio de sesión social (pestaña nueva)</a></p>
<p><button id="estancar" onclick="fetch('{STALL}?s=25').then(function () {{
  location.href = '/sistema/md_dashboard/dashboard.php'; }})">Simular 25 s sin respuesta</button></p>"""


def handle(handler, url, page):
    """Answers the paths above; False for any other."""
    path = url.path
    query = urllib.parse.parse_qs(url.query)
    if path == STALL:
        try:
            seconds = max(0.0, min(float(query.get("s", ["25"])[0]), 600.0))
        except ValueError:
            handler._send(400, "s must be a number", "text/plain")
            return True
        _set_stall(seconds)
        handler._send(200, f"{seconds:g}", "text/plain")
    elif path == SIGN_IN:
        host = handler.headers.get("Host", "")
        handler._send(200, SIGN_IN_PAGE.format(host=html.escape(host), path=html.escape(SIGN_IN + "?paso=2")))
    elif path == INDEX:
        # The loopback's second name, on the port this page was asked on.
        port = handler.headers.get("Host", "").rpartition(":")[2]
        sign_in = f"http://localhost:{port}{SIGN_IN}?client_id=orvia-demo" if port.isdigit() else \
            f"http://localhost{SIGN_IN}?client_id=orvia-demo"
        handler._send(200, page("Ventanas y caídas", index_body(sign_in)))
    elif path == "/sistema/md_ventanas/bootstrap.php":
        with_jquery = query.get("jquery", ["0"])[0] == "1"
        body = BOOTSTRAP.format(jquery_note="con jQuery" if with_jquery else "sin jQuery",
                                scripts=JQUERY + BOOTSTRAP_PLUGIN if with_jquery else "")
        handler._send(200, page("Bootstrap", body))
    elif path == "/sistema/md_ventanas/sweetalert.php":
        handler._send(200, page("SweetAlert2", SWEETALERT))
    elif path == "/sistema/md_ventanas/izimodal.php":
        handler._send(200, page("iziModal", IZIMODAL))
    elif path == "/sistema/md_ventanas/fancybox.php":
        handler._send(200, page("FancyBox", FANCYBOX))
    elif path == "/sistema/md_ventanas/capa_css.php":
        handler._send(200, page("Capa", CSS_OVERLAY))
    elif path == "/sistema/md_ventanas/escape.php":
        handler._send(200, page("Escape", ESCAPE))
    else:
        return False
    return True
