#include "app/platform/http_text.h"

#include <windows.h>

#include <climits>
#include <string>
#include <utility>

namespace orvia {
namespace {

// Windows knows charsets by code page, not by name: the names servers send
// (WHATWG's labels and iconv's spellings) for the code pages a platform
// answer plausibly comes in. Anything else is refused, as iconv refuses a
// name it does not know.
struct CodePage {
  std::string_view label;
  UINT page;
};
constexpr CodePage kCodePages[] = {
    {"utf-8", CP_UTF8},     {"utf8", CP_UTF8},     {"unicode-1-1-utf-8", CP_UTF8},
    {"iso-8859-1", 28591},  {"iso8859-1", 28591},  {"iso_8859-1", 28591},
    {"latin1", 28591},      {"l1", 28591},         {"cp819", 28591},
    {"ibm819", 28591},      {"us-ascii", 20127},   {"ascii", 20127},
    {"windows-1252", 1252}, {"cp1252", 1252},      {"x-cp1252", 1252},
    {"iso-8859-15", 28605}, {"iso8859-15", 28605}, {"latin-9", 28605},
    {"iso-8859-2", 28592},  {"latin2", 28592},     {"windows-1250", 1250},
    {"windows-1251", 1251}, {"koi8-r", 20866},     {"shift_jis", 932},
    {"gbk", 936},           {"gb2312", 936},       {"big5", 950},
    {"euc-kr", 949},        {"euc-jp", 20932},
};

std::optional<UINT> codePageOf(std::string_view charset) {
  for (const auto& [label, page] : kCodePages) {
    if (label == charset) return page;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> decodeBody(std::string_view body, std::string_view contentType) {
  std::string charset = charsetOf(contentType);
  if (charset.empty()) charset = "utf-8";
  const auto page = codePageOf(charset);
  if (!page) return Error{"unknown charset " + charset};
  if (body.empty()) return std::string();
  if (body.size() > INT_MAX) return Error{"the body is too large to decode"};
  const int inLength = static_cast<int>(body.size());
  const int wide = ::MultiByteToWideChar(*page, MB_ERR_INVALID_CHARS, body.data(), inLength, nullptr, 0);
  if (wide <= 0) return Error{"the body is not valid " + charset};
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(*page, MB_ERR_INVALID_CHARS, body.data(), inLength, text.data(), wide);
  const int narrow =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), wide, nullptr, 0, nullptr, nullptr);
  if (narrow <= 0) return Error{"the body is not valid " + charset};
  std::string out(static_cast<std::size_t>(narrow), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), wide, out.data(), narrow, nullptr, nullptr);
  return out;
}

}  // namespace orvia
