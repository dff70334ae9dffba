/*
 * Decides whether a name is one plain file on both systems, and turns one that is not into one
 * that is. The check and the repair share the same helpers for bad endings and device names, so
 * both judge those alike. The repair works in order: endings, then the device prefix, then the
 * length.
 */
#include "app/platform/file_names.h"

#include <array>

#include "app/platform/text.h"

namespace orvia {
namespace {

constexpr std::array<std::string_view, 6> kDevices = {"con", "prn", "aux", "nul", "conin$", "conout$"};
// The extension kept when a long name is cut; a longer "extension" is just
// more of the name.
constexpr std::size_t kMaxKeptExtension = 16;

bool endsBadly(std::string_view name) { return !name.empty() && (name.back() == '.' || name.back() == ' '); }

// UTF-8's continuation bytes are 10xxxxxx.
bool startsCharacter(std::string_view text, std::size_t at) {
  // The end of the text counts as a boundary too, so a cut there needs no moving.
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

bool isWindowsDeviceName(std::string_view name) {
  // With no dot, find gives npos and substr takes the whole name.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string base = asciiLower(stem);
  for (std::string_view device : kDevices) {
    if (base == device) return true;
  }
  if (base.size() < 4 || !(base.starts_with("com") || base.starts_with("lpt"))) return false;
  const std::string_view number = std::string_view(base).substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // The superscripts ¹ ² ³ are two bytes each in UTF-8, so they are compared as strings and not as
  // one char.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::optional<std::string> unportableNameReason(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return "no es un nombre de archivo";
  // The length 4 keeps the NUL in the set; read as a C string, the literal would stop before it.
  if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
    return "tiene un separador de carpetas o de unidad";
  if (endsBadly(name)) return "termina en punto o espacio";
  if (isWindowsDeviceName(name)) return "es el nombre de un dispositivo de Windows";
  if (name.size() > kMaxFileNameBytes) return "es demasiado largo";
  return std::nullopt;
}

std::string portableFileName(std::string name) {
  while (endsBadly(name)) name.pop_back();
  if (name.empty()) return name;
  // Done before the length check because it adds a byte: a 255-byte "nul.…" becomes 256 and is
  // then cut.
  if (isWindowsDeviceName(name)) name.insert(name.begin(), '_');
  if (name.size() > kMaxFileNameBytes) {
    const auto dot = name.rfind('.');
    // A dot in first place starts a hidden file's name, not an extension. The size counts the dot,
    // so ".pdf" is 4.
    const bool keepExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtension;
    const std::string extension = keepExtension ? name.substr(dot) : std::string();
    // A 300-byte name ending in ".pdf" is cut at 251, or up to three bytes earlier when 251 falls
    // inside a character.
    std::size_t cut = kMaxFileNameBytes - extension.size();
    while (cut > 0 && !startsCharacter(name, cut)) --cut;
    name = name.substr(0, cut) + extension;
    // The cut may leave the stem ending in a dot or space.
    std::string stem = name.substr(0, name.size() - extension.size());
    while (endsBadly(stem)) stem.pop_back();
    name = stem + extension;
  }
  return name;
}

}  // namespace orvia
