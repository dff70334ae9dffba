#include "app/platform/http_text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace orvia {

Result<std::string> decodeBody(std::string_view body, std::string_view contentType) {
  std::string charset = charsetOf(contentType);
  if (charset.empty()) charset = "utf-8";
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // iconv names its failure by this cast of -1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (cd == reinterpret_cast<iconv_t>(-1)) return Error{"unknown charset " + charset};
  std::string out;
  std::vector<char> buffer(4096);
  char* in = const_cast<char*>(body.data());
  std::size_t inLeft = body.size();
  bool failed = false;
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      failed = true;
      break;
    }
  }
  iconv_close(cd);
  if (failed) return Error{"the body is not valid " + charset};
  return out;
}

}  // namespace orvia
