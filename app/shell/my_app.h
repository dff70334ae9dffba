// The root application's settings.
#pragma once

namespace orvia {

struct MyApp {
  static constexpr const char* title = "ORVIA";
  // Light theme, blue primary; the toolkit's own texts in English (United
  // States) while the app's texts are Spanish.
  static constexpr bool darkTheme = false;
  static constexpr const char* primaryColor = "#1E88E5";
  static constexpr const char* toolkitLocale = "en_US";
};

}  // namespace orvia
