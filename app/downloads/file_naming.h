// How a downloaded file is named: from its Content-Disposition header, else
// from the URL; script names and names without a dot get an extension from
// the content type; the result is always one plain file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/platform/browser_view.h"
#include "app/platform/result.h"

namespace orvia {

// The file name that the "content-disposition" header (names lower-cased)
// gives, or none. The extended UTF-8 form wins over the quoted one, which
// wins over the bare one, wherever each stands in the header. A malformed
// escape in the extended form is an error.
Result<std::optional<std::string>> nombreDesdeContentDisposition(const Headers& headers);

// ".pdf", ".xlsx", ... by the first table row the lower-cased type
// contains; the empty text for anything else.
std::string extensionPorContentType(std::string_view contentType);

// Each of < > : " / \ | ? * # and every control character (NUL included)
// becomes "_"; nothing else changes.
std::string sanitizarNombreArchivo(std::string_view name);

// The content type whose extension a name gets: the response's own for the
// kind "desconocido" or no kind; otherwise the kind itself. Lower-cased.
std::string tipoParaExtension(const std::optional<std::string>& kind, const Headers& responseHeaders);

// The rest of the rule on a raw name: trailing dots and spaces go, a script
// name (".php", ".phtml") swaps its extension and a name without a dot
// gains one (by the type, or ".pdf"); then sanitised and made a plain file
// name on Linux and Windows alike (portableFileName: "CON.pdf" becomes
// "_CON.pdf", a name over 255 bytes is cut before its extension). A result
// that would not be a plain file name ("", ".", "..") becomes "descarga"
// with that extension.
std::string completarNombre(std::string name, std::string_view contentType);

// The whole rule for a fetched file.
Result<std::string> nombreDeDescarga(std::string_view url, const std::optional<std::string>& kind,
                                     const Headers& responseHeaders);

}  // namespace orvia
