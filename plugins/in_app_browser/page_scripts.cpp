/*
 * Holds the JavaScript for two separate jobs: hinting which frame a click or form will navigate,
 * and carrying calls from the page to the app's script handlers. The bridge is split over two
 * script worlds that share only the document, so its halves talk through DOM events whose details
 * are JSON text. A call goes from callHandler through the private half to the native handler, and
 * the answer returns as a second event matched by id. The event names must agree between the
 * halves, and the message handler names with the constants in the header.
 */
#include "plugins/in_app_browser/page_scripts.h"

namespace orvia::webkit {

// Listens in the capture phase on window, so the hint is posted before handlers deeper in the page
// run and before navigation begins. A second, one-time listener then sees whether they cancelled
// the event. In the top page, a link to a named iframe gives "sub", and one to "_blank" gives no
// hint. A GET form has its query rebuilt as the browser does: action /s?old=1 with field q=a is
// reported as /s?q=a. Methods other than GET and DIALOG are reported as POST.
const char* const kFrameHintScript = R"JS(
(() => {
  const post = (m) => { try { window.webkit.messageHandlers.orviaFrameHint.postMessage(m); } catch (e) {} };
  const findFrame = (w, name) => {
    try { if (w.name === name) return w; } catch (e) { return null; }
    for (let i = 0; i < w.frames.length; i++) {
      const found = findFrame(w.frames[i], name);
      if (found) return found;
    }
    return null;
  };
  // Which frame a target navigates: "main", "sub", or null for a new window.
  const frameOf = (target) => {
    const t = (target || '').trim();
    const lower = t.toLowerCase();
    if (lower === '' || lower === '_self') return window === window.top ? 'main' : 'sub';
    if (lower === '_top') return 'main';
    if (lower === '_parent') return window.parent === window.top ? 'main' : 'sub';
    if (lower === '_blank') return null;
    const w = findFrame(window.top, t);
    if (!w) return null;
    return w === window.top ? 'main' : 'sub';
  };
  const baseTarget = () => { const b = document.querySelector('base[target]'); return b ? b.target : ''; };
  const report = (event, url, method, target) => {
    const frame = frameOf(target);
    if (!frame || !url) return;
    // Only the page itself may say that the main frame navigates: a frame
    // could say so and then navigate itself to that URL. A frame's word
    // stays "sub", which the response still checks. The page's own
    // scripted clicks count (a hidden link for a download): no other
    // origin can send events into its document.
    if (frame === 'main' && window !== window.top) return;
    const hint = { url: String(url), method: method, frame: frame };
    post(hint);
    // After the page's own handlers: a cancelled default withdraws the hint.
    window.addEventListener(event.type, (e) => {
      if (e === event && event.defaultPrevented) post({ url: hint.url, method: method, frame: frame, withdraw: true });
    }, { once: true });
  };
  window.addEventListener('click', (e) => {
    try {
      if (e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey || e.altKey) return;
      const a = e.target && e.target.closest ? e.target.closest('a[href], area[href]') : null;
      if (!a || a.hasAttribute('download')) return;
      const href = a.href;
      if (!/^https?:/i.test(href)) return;
      report(e, href, 'GET', a.getAttribute('target') || baseTarget());
    } catch (err) {}
  }, true);
  window.addEventListener('submit', (e) => {
    try {
      const form = e.target;
      const submitter = e.submitter || null;
      let action = (submitter && submitter.hasAttribute('formaction')) ? submitter.formAction : form.action;
      let method = ((submitter && submitter.getAttribute('formmethod')) || form.getAttribute('method') || 'get').toUpperCase();
      if (method === 'DIALOG') return;
      const target = (submitter && submitter.getAttribute('formtarget')) || form.getAttribute('target') || baseTarget();
      if (method === 'GET') {
        const url = new URL(action, document.baseURI);
        url.search = new URLSearchParams(new FormData(form, submitter)).toString();
        action = url.href;
      } else {
        method = 'POST';
      }
      report(e, new URL(action, document.baseURI).href, method, target);
    } catch (err) {}
  }, true);
})();
)JS";

// Each call gets a fresh id and leaves its resolver in the pending map, so answers may arrive in
// any order. A reply with an unknown id is ignored. The promise has no reject path: failures
// arrive as null. The first line keeps a second run from replacing the API and losing the calls
// that are still pending.
const char* const kPageBridgeScript = R"JS(
(() => {
  if (window.orvia) return;
  let seq = 0;
  const pending = new Map();
  document.addEventListener('orvia-bridge-reply', (e) => {
    try {
      const d = JSON.parse(e.detail);
      const resolve = pending.get(d.id);
      if (resolve) { pending.delete(d.id); resolve(d.result === undefined ? null : d.result); }
    } catch (err) {}
  });
  const api = Object.freeze({
    callHandler(name, ...args) {
      const id = ++seq;
      return new Promise((resolve) => {
        pending.set(id, resolve);
        document.dispatchEvent(new CustomEvent('orvia-bridge-call', {
          detail: JSON.stringify({ id: id, name: String(name), args: args })
        }));
      });
    }
  });
  Object.defineProperty(window, 'orvia', { value: api, enumerable: false, configurable: false, writable: false });
})();
)JS";

// Adds the origin itself and does not take it from the event, whose detail is written in the
// page's world. The arguments travel as JSON text inside the message, since onBridgeCall reads
// them as a string: callHandler('a', 1, 'x') sends args as [1,"x"]. A rejected message still
// produces a reply, with null, or the page's promise would stay pending. The id is returned
// untouched.
const char* const kPrivateBridgeScript = R"JS(
(() => {
  document.addEventListener('orvia-bridge-call', async (e) => {
    let d;
    try { d = JSON.parse(e.detail); } catch (err) { return; }
    let result = null;
    try {
      result = await window.webkit.messageHandlers.orviaBridge.postMessage({
        name: String(d.name), args: JSON.stringify(d.args === undefined ? [] : d.args),
        // The frame's security origin: "null" for sandboxed and data: frames,
        // whatever their URL says (location.origin would name the URL's).
        origin: self.origin
      });
    } catch (err) { result = null; }
    document.dispatchEvent(new CustomEvent('orvia-bridge-reply', {
      detail: JSON.stringify({ id: d.id, result: result === undefined ? null : result })
    }));
  });
})();
)JS";

}  // namespace orvia::webkit
