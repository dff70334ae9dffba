#include "app/platform/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvia {
namespace {

TEST(LogTest, LinesKeepTheirTextButNotTheSecretsOfTheirUrls) {
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"🔗 Navegando: https://aula.example/cursos?id=7&tab=2", "🔗 Navegando: https://aula.example/cursos?id=7&tab=2"},
      {"🔗 Navegando: https://ana:clave1@aula.example/x", "🔗 Navegando: https://aula.example/x"},
      {"🔗 Navegando: https://ana@evil@aula.example/x?a=1", "🔗 Navegando: https://aula.example/x?a=1"},
      {"📄 Cargando [tab_1]: https://aula.example/reset?token=abc123&lang=es",
       "📄 Cargando [tab_1]: https://aula.example/reset?token=…&lang=es"},
      {"🔗 Esquema externo: zoommtg://zoom.us/join?confno=123&pwd=s3cr3t",
       "🔗 Esquema externo: zoommtg://zoom.us/join?confno=123&pwd=…"},
      {"📥 Descargando: https://cdn.example/a.pdf?X-Amz-Signature=ff00&X-Amz-Credential=AK%2F1&v=2 (Content-Type: pdf)",
       "📥 Descargando: https://cdn.example/a.pdf?X-Amz-Signature=…&X-Amz-Credential=…&v=2 (Content-Type: pdf)"},
      {"↩️ Atrapado en login social (https://accounts.example/cb?code=4/0Ab&state=x#access_token=ya29) -> "
       "https://aula.example",
       "↩️ Atrapado en login social (https://accounts.example/cb?code=…&state=x#access_token=…) -> "
       "https://aula.example"},
      {"two: https://u:p@a.example/?SessionId=1 and http://v@b.example/;auth=2",
       "two: https://a.example/?SessionId=… and http://b.example/;auth=…"},
      {"empty values stay: https://a.example/?token=&key", "empty values stay: https://a.example/?token=&key"},
      {"a form's array: https://aula.example/login.php?user[password]=hunter2&user[name]=ana",
       "a form's array: https://aula.example/login.php?user[password]=…&user[name]=ana"},
      {"[https://aula.example/?a[]=1&token[0]=abc]", "[https://aula.example/?a[]=1&token[0]=…"},
      {"https://aula.example/?code=ab[1?password=hunter2", "https://aula.example/?code=…"},
      {"a backslash ends the host: https://app.host\\@evil.example/x.pdf",
       "a backslash ends the host: https://app.host\\@evil.example/x.pdf"},
      {"no URL at all: 100% ok", "no URL at all: 100% ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutSecrets(c.line), c.shown) << c.line;
}

TEST(LogTest, ADeviceIdShowsOnlyWhenItWasMade) {
  EXPECT_EQ(shownDeviceId("vantix_1700000000000_ab12cd34"), "vantix_1700000000000_…");
  EXPECT_EQ(shownDeviceId("lq3v9x-7K2mPq8Rz"), "…") << "an id of another shape shows nothing of itself";
  EXPECT_EQ(shownDeviceId(""), "…");
}

TEST(LogTest, TheSinkSeesTheLineAsTheLogShowsIt) {
  std::vector<std::string> lines;
  setLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
  debugLog("🔗 Navegando: https://aula.example/?password=hunter2");
  setLogSink(nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{"🔗 Navegando: https://aula.example/?password=…"});
}

}  // namespace
}  // namespace orvia
