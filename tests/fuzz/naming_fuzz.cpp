// A server's Content-Disposition and a page's wished name, as the app names
// a file from them: the name can never leave its folder.
#include "app/downloads/file_naming.h"
#include "app/page_requests/page_file_actions.h"
#include "tests/fuzz/fuzz_input.h"

using namespace orvia;

namespace {

// The rules shared by a sanitized header name and a download's final name. A NUL matters because C
// file calls would end the name there.
void checkName(const std::string& name) {
  fuzz::require(!name.empty(), "a name is never empty");
  fuzz::require(name.find('/') == std::string::npos, "no slash in a name");
  fuzz::require(name.find('\0') == std::string::npos, "no NUL in a name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [header, wished] = fuzz::twoParts(fuzz::asText(data, size));
  // The second piece plays three parts: content type here, the end of the download's URL, and the
  // name a page asks for.
  const Headers headers{{"content-disposition", std::string(header)}, {"content-type", std::string(wished)}};
  const auto fromHeader = nombreDesdeContentDisposition(headers);
  // Two conditions: the header was read without error, and it did hold a name.
  if (fromHeader && fromHeader.value()) {
    const std::string name = sanitizarNombreArchivo(*fromHeader.value());
    checkName(name);
  }
  (void)extensionPorContentType(wished);
  const auto named = nombreDeDescarga("https://app.host/a/" + std::string(wished), std::string("pdf"), headers);
  if (named) {
    checkName(named.value());
    // Both names pass checkName, having no slash or NUL, so they need a check of their own.
    fuzz::require(named.value() != "." && named.value() != "..", "a download is never named as a folder");
  }
  const auto asked = nombreDeArchivoPedido(std::string(wished), headers, "https://app.host/x");
  if (asked) fuzz::require(asked.value().find('/') == std::string::npos, "no slash in a page's file name");
  return 0;
}
