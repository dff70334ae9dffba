/*
 * Judges from a URL's text alone whether it leads to a file, by substring tests on lower-cased
 * text. urlPathText picks the text to search, esUrlDescargable looks there for stored files, and
 * pareceGeneradorArchivos builds on both, so the order of its tests decides which rule wins.
 */
#include "app/downloads/download_detection.h"

#include <algorithm>
#include <array>

#include "app/platform/url.h"

namespace orvia {
namespace {

// Substring tests, so a path that goes on after the extension counts too.
constexpr std::array<std::string_view, 35> kFileExtensions = {
    ".pdf", ".doc",  ".docx", ".xls", ".xlsx", ".ppt", ".pptx",     ".pps", ".ppsx", ".jpg", ".jpeg", ".png",
    ".gif", ".webp", ".bmp",  ".mp4", ".webm", ".avi", ".mov",      ".mkv", ".3gp",  ".zip", ".rar",  ".7z",
    ".tar", ".gz",   ".exe",  ".msi", ".msix", ".dmg", ".appimage", ".apk", ".pkg",  ".deb", ".rpm"};
constexpr std::string_view kStoredFileFolder = "/archivos/";
constexpr std::array<std::string_view, 3> kViewerMarkers = {"visor_pdf", "ver_pdf", "visor_doc"};
constexpr std::string_view kGeneratorExclusion = "_pdf.php";
constexpr std::array<std::string_view, 7> kGeneratorKeywords = {"_pdf",      "_doc",     "_xls",  "_excel",
                                                                "descargar", "download", "export"};

// The search is case-sensitive: the words are written in lower case and callers pass lower-cased
// text.
template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

}  // namespace

std::string urlPathText(std::string_view url) {
  const auto parts = parseUrlLenient(url);
  if (parts && !parts->path.empty()) return asciiLower(parts->path);
  return asciiLower(url);
}

bool esUrlDescargable(std::string_view url) {
  const std::string path = urlPathText(url);
  return containsAny(path, kFileExtensions) || path.find(kStoredFileFolder) != std::string::npos;
}

bool pareceGeneradorArchivos(std::string_view url) {
  // Looks at the query too and comes first, so "visor_pdf.php?f=/archivos/a.pdf" is refused before
  // its folder can count.
  if (containsAny(asciiLower(url), kViewerMarkers)) return false;
  if (esUrlDescargable(url)) return true;
  const std::string path = urlPathText(url);
  // Only the exact ending stops here: "boleta_pdf.php5" goes on and matches "_pdf".
  if (path.ends_with(kGeneratorExclusion)) return false;
  return containsAny(path, kGeneratorKeywords);
}

}  // namespace orvia
