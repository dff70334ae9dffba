#include "app/platform/spelling_language.h"

#include <gtest/gtest.h>

namespace orvia {
namespace {

// What Debian 12 installs: hunspell-es (every Spanish country), hunspell-ca,
// hunspell-en-us.
const std::vector<std::string> kDebian = {"ca",    "ca_ES", "ca_ES-valencia", "en_US", "es_AR",
                                          "es_EC", "es_ES", "es_MX",          "es_US"};

TEST(SpellingLanguageTest, FollowsTheLocaleWhenItsDictionaryIsInstalledAndSpanishOtherwise) {
  const struct {
    const char* locale;
    std::vector<std::string> dictionaries;
    const char* language;
  } cases[] = {
      // The locale's own dictionary.
      {"ca_ES.UTF-8", kDebian, "ca_ES"},
      {"en_US.UTF-8", kDebian, "en_US"},
      {"es_EC.UTF-8", kDebian, "es_EC"},
      {"ca_ES.UTF-8@valencia", kDebian, "ca_ES"},
      // Another of the language's.
      {"en_GB.UTF-8", kDebian, "en_US"},
      {"ca_AD.UTF-8", kDebian, "ca"},
      {"es_BO.UTF-8", kDebian, "es_ES"},
      {"es_BO.UTF-8", {"es_MX", "es_AR"}, "es_AR"},
      {"de_AT.UTF-8", {"de_CH", "de_DE"}, "de_DE"},
      {"pt", {"pt_BR", "pt_PT"}, "pt_PT"},
      // No dictionary of the language: Spanish.
      {"en_US.UTF-8", {"es_ES"}, "es_ES"},
      {"fr_FR.UTF-8", kDebian, "es_ES"},
      {"fr_FR.UTF-8", {"es_MX", "es_AR"}, "es_AR"},
      {"fr_FR.UTF-8", {"es", "es_ES"}, "es"},
      // No language at all: Spanish.
      {"C", kDebian, "es_ES"},
      {"C.UTF-8", kDebian, "es_ES"},
      {"POSIX", kDebian, "es_ES"},
      {"", kDebian, "es_ES"},
      {"../../etc_ES", kDebian, "es_ES"},
      {"e_S", {"e_S"}, "es_ES"},
      // Nothing installed: the name a Spanish dictionary would have.
      {"ca_ES.UTF-8", {}, "es_ES"},
      {"C", {}, "es_ES"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spellingLanguage(c.locale, c.dictionaries), c.language) << c.locale;
  }
}

TEST(SpellingLanguageTest, TheLocaleIsReadInTheCLibrarysOrder) {
  const struct {
    Environment environment;
    const char* locale;
  } cases[] = {
      {{"LANG=ca_ES.UTF-8", "LC_MESSAGES=en_US.UTF-8", "LC_ALL=es_EC.UTF-8"}, "es_EC.UTF-8"},
      {{"LANG=ca_ES.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, "en_US.UTF-8"},
      {{"LANG=ca_ES.UTF-8", "LC_ALL="}, "ca_ES.UTF-8"},
      // The language list of message catalogues is not a locale.
      {{"LANGUAGE=en_US", "LANG=ca_ES.UTF-8"}, "ca_ES.UTF-8"},
      {{"LC_CTYPE=ca_ES.UTF-8"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textLocale(c.environment), c.locale);
  }
}

}  // namespace
}  // namespace orvia
