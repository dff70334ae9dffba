#include "app/platform/http_text.h"

#include <cctype>
#include <charconv>

#include "app/platform/services.h"
#include "app/platform/text.h"

namespace orvia {
namespace {

std::string_view trimView(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::int64_t> HttpResponse::contentLength() const {
  auto value = header("content-length");
  if (!value) return std::nullopt;
  std::string_view text = trimView(*value);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops quietly at the first character that is no digit, so the end must be reached
  // too: "12x" parses as 12 but leaves the x and counts as absent, like "-1".
  if (ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
  return n;
}

std::string charsetOf(std::string_view contentType) {
  std::size_t pos = contentType.find(';');
  while (pos != std::string_view::npos) {
    contentType.remove_prefix(pos + 1);
    pos = contentType.find(';');
    std::string_view param = trimView(contentType.substr(0, pos));
    const auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (asciiLower(trimView(param.substr(0, eq))) != "charset") continue;
    std::string_view value = trimView(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return asciiLower(value);
  }
  return "";
}

}  // namespace orvia
