// WebKit checks spelling through Enchant, which on Debian reads Hunspell
// dictionaries: the languages it can check are the .dic/.aff pairs in
// Enchant's Hunspell folders.
#include <glib.h>

#include <string>
#include <vector>

#include "app/platform/glib/launch_environment.h"
#include "app/platform/spelling_language.h"
#include "plugins/in_app_browser/webkit_browser_view.h"

namespace orvia::webkit {
namespace {

// The folders Enchant's Hunspell provider looks in: the user's own, then
// the system's data folders.
std::vector<std::string> dictionaryFolders() {
  std::vector<std::string> folders;
  gchar* own = g_build_filename(g_get_user_config_dir(), "enchant", "hunspell", nullptr);
  folders.emplace_back(own);
  g_free(own);
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    gchar* folder = g_build_filename(*dir, "hunspell", nullptr);
    folders.emplace_back(folder);
    g_free(folder);
  }
  return folders;
}

std::vector<std::string> installedDictionaries() {
  std::vector<std::string> names;
  for (const auto& folder : dictionaryFolders()) {
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    if (dir == nullptr) continue;
    while (const gchar* file = g_dir_read_name(dir)) {
      const std::string name(file);
      if (!name.ends_with(".dic")) continue;
      const std::string language = name.substr(0, name.size() - 4);
      gchar* affix = g_build_filename(folder.c_str(), (language + ".aff").c_str(), nullptr);
      if (g_file_test(affix, G_FILE_TEST_IS_REGULAR)) names.push_back(language);
      g_free(affix);
    }
    g_dir_close(dir);
  }
  return names;
}

}  // namespace

std::string enableSpellChecking() {
  // The user's own locale: the client sets the toolkit's language for
  // itself, which says nothing of the language the user writes in.
  const std::string language = spellingLanguage(textLocale(userProgramEnvironment()), installedDictionaries());
  WebKitWebContext* context = webkit_web_context_get_default();
  const gchar* languages[] = {language.c_str(), nullptr};
  webkit_web_context_set_spell_checking_languages(context, languages);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  return language;
}

}  // namespace orvia::webkit
