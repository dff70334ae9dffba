// The dark strip across the top: navigation buttons, tab chips, "+" and the
// version label. Built once; update() brings it in line with the state.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>

#include "app/shell/screen_state.h"

namespace orvia::gtk {

class TabStrip {
 public:
  explicit TabStrip(WebViewScreenState& state);
  ~TabStrip();
  TabStrip(const TabStrip&) = delete;
  TabStrip& operator=(const TabStrip&) = delete;

  GtkWidget* widget() const { return row_; }
  void update();

 private:
  struct NavButton {
    GtkWidget* button;
    std::function<void()> action;
    bool enabled = true;
  };
  struct Chip {
    GtkWidget* frame;  // caps the chip's width; what the strip holds
    GtkWidget* box;
    GtkWidget* label;
    GtkWidget* bell;  // the notifications of the tab while not shown
    GtkWidget* bellCount;
    GtkWidget* close;
  };

  // `_navBtn`: an icon button whose tooltip shows whether or not it is enabled.
  NavButton* navBtn(const char* icon, const char* tooltip, std::function<void()> action);
  static void setEnabled(NavButton& b, bool enabled);
  Chip makeChip(const std::string& id);

  WebViewScreenState& state_;
  GtkWidget* row_;
  GtkWidget* chips_;
  GtkWidget* version_;
  GtkWidget* versionGap_;
  std::map<std::string, NavButton*> buttons_;
  std::map<std::string, Chip> chipById_;
  std::vector<std::unique_ptr<NavButton>> owned_;
};

}  // namespace orvia::gtk
