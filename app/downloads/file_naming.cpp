/*
 * Works out what a download is called from the response's headers, its URL and the caller's kind.
 * nombreDeDescarga drives it: the Content-Disposition name comes first, then the URL's last
 * segment if that gave nothing, and completarNombre finishes the result with the type
 * tipoParaExtension picked. The header is scanned once per form, strongest form first, so position
 * in the header does not decide between forms. Nothing is shared but constant tables, and a badly
 * encoded extended name is the one error reported; other gaps are filled with defaults.
 */
#include "app/downloads/file_naming.h"

#include <array>
#include <cctype>
#include <utility>

#include "app/platform/file_names.h"
#include "app/platform/url.h"

namespace orvia {
namespace {

// Row order decides, because the lookup stops at the first word found anywhere in the type. The
// words must be lower case, as they are compared with lower-cased text. "wordprocessingml" needs
// no row of its own: it contains "word".
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kExtensions = {{
    {"pdf", ".pdf"},
    {"spreadsheetml", ".xlsx"},
    {"excel", ".xlsx"},
    {"word", ".docx"},
    {"presentationml", ".pptx"},
    {"powerpoint", ".pptx"},
    {"jpeg", ".jpg"},
    {"jpg", ".jpg"},
    {"png", ".png"},
    {"gif", ".gif"},
    {"webp", ".webp"},
    {"bmp", ".bmp"},
    {"mp4", ".mp4"},
    {"webm", ".webm"},
    {"zip", ".zip"},
    {"rar", ".rar"},
}};

constexpr std::string_view kFallbackExtension = ".pdf";
constexpr std::string_view kFallbackStem = "descarga";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// `word` must already be lower case, since only `text` is folded. The size check lets callers pass
// an `at` at the end of the text without reading past it.
bool equalsIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

std::size_t skipSpaces(std::string_view text, std::size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

// Each form is tried at every occurrence of "filename", left to right; the
// first occurrence where it matches is the first match of the whole header.
enum class Form { Extended, Quoted, Bare };

// Expects "filename" to stand at `at`. None means that this form does not fit here, and firstMatch
// then moves on to the next occurrence.
std::optional<std::string> matchAt(std::string_view header, std::size_t at, Form form) {
  std::size_t i = at + 8;  // after "filename"
  if (form == Form::Extended) {
    i = skipSpaces(header, i);
    if (i >= header.size() || header[i] != '*') return std::nullopt;
    ++i;
  }
  i = skipSpaces(header, i);
  // For the quoted and bare forms "filename*=" fails here, at the "*". So an extended name in
  // another charset, such as ISO-8859-1, is not picked up later as a bare name.
  if (i >= header.size() || header[i] != '=') return std::nullopt;
  i = skipSpaces(header, i + 1);
  if (form == Form::Extended) {
    if (!equalsIgnoringCase(header, i, "utf-8''")) return std::nullopt;
    i += 7;
  }
  if (form == Form::Quoted) {
    if (i >= header.size() || header[i] != '"') return std::nullopt;
    const auto close = header.find('"', i + 1);
    // An unclosed or empty quoted value is no match. The bare form may still take it, quote marks
    // included.
    if (close == std::string_view::npos || close == i + 1) return std::nullopt;
    return std::string(header.substr(i + 1, close - i - 1));
  }
  std::size_t end = i;
  while (end < header.size() && header[end] != ';' && !isSpace(header[end])) ++end;
  if (end == i) return std::nullopt;
  return std::string(header.substr(i, end - i));
}

std::optional<std::string> firstMatch(std::string_view header, Form form) {
  // Adding 8 to `at`, rather than taking 8 from the size, keeps a header shorter than 8 characters
  // from wrapping around to a huge unsigned bound.
  for (std::size_t at = 0; at + 8 <= header.size(); ++at) {
    if (!equalsIgnoringCase(header, at, "filename")) continue;
    if (auto found = matchAt(header, at, form)) return found;
  }
  return std::nullopt;
}

bool isScriptName(std::string_view name) {
  const std::string lower = asciiLower(name);
  return lower.ends_with(".php") || lower.ends_with(".phtml");
}

std::string extensionOrFallback(std::string_view contentType) {
  std::string ext = extensionPorContentType(contentType);
  return ext.empty() ? std::string(kFallbackExtension) : ext;
}

}  // namespace

Result<std::optional<std::string>> nombreDesdeContentDisposition(const Headers& headers) {
  const auto it = headers.find("content-disposition");
  const std::string_view header = it == headers.end() ? std::string_view() : std::string_view(it->second);
  if (auto extended = firstMatch(header, Form::Extended)) {
    auto decoded = percentDecodeUtf8(*extended);
    // Returns at once, so a broken extended name is not hidden by a good quoted one beside it.
    if (!decoded) return Error{"nombre de archivo mal codificado en Content-Disposition: " + decoded.error()};
    return std::optional<std::string>(std::move(decoded.value()));
  }
  if (auto quoted = firstMatch(header, Form::Quoted)) return quoted;
  if (auto bare = firstMatch(header, Form::Bare)) return bare;
  return std::optional<std::string>();
}

std::string extensionPorContentType(std::string_view contentType) {
  const std::string lower = asciiLower(contentType);
  for (const auto& [word, extension] : kExtensions) {
    if (lower.find(word) != std::string::npos) return std::string(extension);
  }
  return {};
}

std::string sanitizarNombreArchivo(std::string_view name) {
  constexpr std::string_view kReplaced = "<>:\"/\\|?*#";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // U+0080..U+009F, the C1 controls, are two bytes in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // One underscore stands for both bytes, so the second is skipped; left in, it would be a
      // stray byte that is not valid UTF-8.
      out.push_back('_');
      ++i;
    } else if (c < 0x20 || c == 0x7F || kReplaced.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back('_');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string tipoParaExtension(const std::optional<std::string>& kind, const Headers& responseHeaders) {
  if (kind && *kind != "desconocido") return asciiLower(*kind);
  const auto it = responseHeaders.find("content-type");
  return it == responseHeaders.end() ? std::string() : asciiLower(it->second);
}

// The order of steps matters. Trimming first lets "notas.php. " be seen as a script name, and the
// extension is added before portableFileName so that a cut for length can spare it. An empty name
// is not treated as dots only: it goes on and becomes just the extension, such as ".pdf".
std::string completarNombre(std::string name, std::string_view contentType) {
  // Windows drops them, and with them the extension a name seemed to have
  // ("informe.pdf." would be saved as an extension-less "informe.pdf").
  const bool named = !name.empty();
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // Dots and spaces only ("..", "..."): no name of its own.
  if (named && name.empty()) return std::string(kFallbackStem) + extensionOrFallback(contentType);
  if (isScriptName(name)) {
    // isScriptName has matched, so rfind finds a dot: "boletin.php" with a zip type is cut to
    // "boletin" and becomes "boletin.zip".
    name = name.substr(0, name.rfind('.')) + extensionOrFallback(contentType);
  } else if (name.find('.') == std::string::npos) {
    name += extensionOrFallback(contentType);
  }
  name = portableFileName(sanitizarNombreArchivo(name));
  if (name.empty() || name == "." || name == "..") return std::string(kFallbackStem) + extensionOrFallback(contentType);
  return name;
}

Result<std::string> nombreDeDescarga(std::string_view url, const std::optional<std::string>& kind,
                                     const Headers& responseHeaders) {
  auto fromHeader = nombreDesdeContentDisposition(responseHeaders);
  if (!fromHeader) return Error{fromHeader.error()};
  std::string name = fromHeader.value().value_or("");
  if (name.empty()) {
    const auto parts = parseUrlLenient(url);
    if (parts) name = lastPathSegment(*parts);
  }
  return completarNombre(std::move(name), tipoParaExtension(kind, responseHeaders));
}

}  // namespace orvia
