// File names that are one plain file on Linux and on Windows alike. A name
// the app makes from what a server or a page says may end up on either
// system, so both systems' rules hold everywhere: Windows takes "NUL.txt" as
// its null device, drops a trailing dot or space (so "..." names the folder
// itself), reads "\" as a folder separator and "C:x" or "a:b" as a drive or a
// stream; both refuse a name over 255 bytes (UTF-16 units on Windows, which
// are never more than UTF-8 bytes).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvia {

inline constexpr std::size_t kMaxFileNameBytes = 255;

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with ¹ ² ³), CONIN$ and CONOUT$,
// in any case, as the part before the first dot with trailing spaces
// ignored: "nul.tar.gz" and "Com1 .txt" are devices to Windows.
bool isWindowsDeviceName(std::string_view name);

// Why `name` is not one plain file name on both systems (empty, "." or "..",
// a "/", "\", ":" or NUL in it, a device name, a trailing dot or space, over
// 255 bytes), or nothing when it is.
std::optional<std::string> unportableNameReason(std::string_view name);

// `name`, whose characters are already safe (see sanitizarNombreArchivo),
// made a plain file name on both systems: trailing dots and spaces dropped,
// "_" before a device name, and a name over 255 bytes cut at a character
// boundary before its extension. A name that was already safe comes back
// unchanged; the result may be empty (a name of dots and spaces only).
std::string portableFileName(std::string name);

// A path as the UTF-8 text the app shows, logs and hands on. The narrow
// string of std::filesystem is the ANSI code page on Windows, which lacks
// most of what a name may hold (and throws on it).
inline std::string pathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace orvia
