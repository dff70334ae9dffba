/*
 * Builds the configuration of a tab's browser view and the short title for the strip. The payment
 * domains become a regular expression source, which is written into a page script as a string
 * literal and compiled in the page. There it catches two ways a payment page could open outside
 * the tab, a window.open call and a submitted form, and brings both back into the same window.
 */
#include "app/browser/tab_view_setup.h"

#include <nlohmann/json.hpp>

#include "app/browser/url_classifiers.h"

namespace orvia {

std::string paymentPageScript(const std::vector<std::string>& paymentDomains) {
  // The pattern travels as a JSON string so no domain can break the script.
  const std::string pattern = nlohmann::json(paymentHostPatternSource(paymentDomains)).dump();
  // The flag stops a second run from wrapping window.open twice. The submit listener works in the
  // capture phase, ahead of the form's own handlers, and lets the button's formtarget win over the
  // form's target, as browsers do. A target of _blank, or a name that no frame has, is rewritten
  // to _self. Errors are swallowed so that a failure here doesn't reach the page.
  return R"JS((function () {
  try {
    if (window.__orviaPagosEnPestana) return;
    window.__orviaPagosEnPestana = true;
    var pago = new RegExp()JS" +
         pattern + R"JS(, 'i');
    var abrirOriginal = window.open;
    window.open = function (url) {
      try {
        if (typeof url === 'string' && url.length > 0 && pago.test(url)) {
          window.location.href = url;
          return window;
        }
      } catch (e) {}
      return abrirOriginal.apply(window, arguments);
    };
    // A frame of this page by that name, here or anywhere above.
    var hayMarco = function (nombre) {
      try {
        var w = window;
        while (true) {
          try {
            var marcos = w.document.querySelectorAll('iframe[name], frame[name]');
            for (var i = 0; i < marcos.length; i++) if (marcos[i].name === nombre) return true;
          } catch (err) {}
          if (w === w.parent) break;
          w = w.parent;
        }
        try { if (window.top.frames[nombre]) return true; } catch (err) {}
      } catch (err) {}
      return false;
    };
    // Only a payment form that would open a new window is kept in the tab;
    // one aimed at a frame of its page (3-D Secure frames) keeps its target.
    document.addEventListener('submit', function (e) {
      try {
        var form = e.target;
        var action = form && form.action;
        if (!action || !pago.test(action)) return;
        var boton = e.submitter;
        var destino = ((boton && boton.getAttribute('formtarget')) || form.getAttribute('target') || '').trim();
        var base = document.querySelector('base[target]');
        if (destino === '' && base) destino = (base.getAttribute('target') || '').trim();
        var minus = destino.toLowerCase();
        if (minus === '' || minus === '_self' || minus === '_parent' || minus === '_top') return;
        if (minus === '_blank' || !hayMarco(destino)) {
          form.target = '_self';
          if (boton && boton.hasAttribute('formtarget')) boton.setAttribute('formtarget', '_self');
        }
      } catch (err) {}
    }, true);
  } catch (e) {}
})();)JS";
}

BrowserViewConfig tabViewConfig(const std::vector<std::string>& paymentDomains) {
  return BrowserViewConfig{kUserAgent, paymentPageScript(paymentDomains)};
}

std::string tabCaption(const std::string& title) {
  constexpr std::size_t kMaxUnits = 18;
  std::size_t units = 0;
  for (std::size_t i = 0; i < title.size();) {
    const auto lead = static_cast<unsigned char>(title[i]);
    // The lead byte alone sets the step, so the title must be valid UTF-8.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t codeUnits = length == 4 ? 2 : 1;  // outside the BMP: a surrogate pair
    // A title of exactly 18 units passes whole. With 17 counted, an emoji of 2 would make 19, so
    // the cut falls before it and 17 remain.
    if (units + codeUnits > kMaxUnits) {
      // Cut inside a surrogate pair keeps neither half.
      return title.substr(0, i) + "…";
    }
    units += codeUnits;
    i += length;
  }
  return title;
}

}  // namespace orvia
