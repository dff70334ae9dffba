/*
 * Picks a dictionary name from the user's locale and the installed names. textLocale reads the
 * locale from the environment; spellingLanguage cuts it into language and territory and asks
 * dictionaryFor, first for that language and then for Spanish.
 */
#include "app/platform/spelling_language.h"

#include <algorithm>
#include <optional>

#include "app/platform/text.h"

namespace orvia {
namespace {

constexpr const char* kPlatformLanguage = "es";

bool isLetters(std::string_view text) {
  // all_of is true for an empty range, so emptiness is tested apart.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool installed(const std::vector<std::string>& dictionaries, const std::string& name) {
  return std::find(dictionaries.begin(), dictionaries.end(), name) != dictionaries.end();
}

// The locale's own dictionary, then the language's plain one ("ca"), its
// home country's ("de_DE"), and any other of the language, in name order.
std::optional<std::string> dictionaryFor(const std::string& language, const std::string& territory,
                                         const std::vector<std::string>& dictionaries) {
  if (!territory.empty() && installed(dictionaries, language + "_" + territory)) return language + "_" + territory;
  if (installed(dictionaries, language)) return language;
  // For "de_AT" with "de_CH" and "de_DE" installed, this picks "de_DE".
  if (installed(dictionaries, language + "_" + asciiUpper(language))) return language + "_" + asciiUpper(language);
  std::optional<std::string> first;
  for (const auto& name : dictionaries) {
    // The underscore keeps "es" from matching a longer language code. Keeping the smallest name
    // makes the answer independent of list order: "es_MX", "es_AR" gives "es_AR".
    if (name.starts_with(language + "_") && (!first || name < *first)) first = name;
  }
  return first;
}

}  // namespace

std::string textLocale(const Environment& environment) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = environmentValue(environment, name); value && !value->empty()) return *value;
  }
  return "";
}

std::string spellingLanguage(std::string_view locale, const std::vector<std::string>& dictionaries) {
  // language[_territory][.codeset][@modifier]
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  const auto underscore = name.find('_');
  // Without an underscore, substr takes the whole name.
  const std::string_view language = name.substr(0, underscore);
  const std::string_view territory = underscore == std::string_view::npos ? "" : name.substr(underscore + 1);
  // "C" and "POSIX" name no language; their texts are the platform's.
  if (language.size() >= 2 && language.size() <= 3 && isLetters(language) &&
      (territory.empty() || isLetters(territory))) {
    // Case is normalised to the form of the dictionary names, so "CA_es" finds "ca_ES".
    if (auto own = dictionaryFor(asciiLower(language), asciiUpper(territory), dictionaries)) return *own;
  }
  return dictionaryFor(kPlatformLanguage, "", dictionaries).value_or("es_ES");
}

}  // namespace orvia
