// What the navigation policy asks of file downloads. The downloads code
// implements it; the policy's tests give a fake. It lives below both so
// that neither has to include the other.
#pragma once

#include <optional>
#include <string>

#include "app/platform/task.h"

namespace orvia {

class DownloadGate {
 public:
  virtual ~DownloadGate() = default;
  // The URL looks like a file generator (a keyword in its path or query).
  virtual bool _pareceGeneradorArchivos(const std::string& url) = 0;
  // The content kind of the URL: "descargable", "desconocido", a lower-cased
  // Content-Type, or none when the URL is a web page.
  virtual Task<std::optional<std::string>> _obtenerContentType(std::string url) = 0;
  // True when a download of the URL was accepted at most 10,000 ms ago;
  // otherwise records it as accepted now.
  virtual bool _descargaDuplicada(const std::string& url) = 0;
  // Starts fetching and saving the file; reports to the user by itself.
  virtual void _descargarArchivo(std::string url, std::optional<std::string> kind) = 0;
};

}  // namespace orvia
