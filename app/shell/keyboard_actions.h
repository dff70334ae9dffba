// What the keys do. Each goes through the operation of the strip's button
// for the same thing, with the button's enabled rule, so a key never does
// what the button would refuse. Nothing happens before the first tab exists.
#pragma once

#include "app/shell/page_zoom.h"
#include "app/shell/screen_context.h"

namespace orvia {

class KeyboardActions {
 public:
  KeyboardActions(ScreenContext& screen, PageZoom& zoom) : screen_(screen), zoom_(zoom) {}

  void newTab();
  void closeTab();
  // The next or previous tab in the strip, round at the ends.
  void nextTab();
  void previousTab();
  // Tabs 1 to 8 by their place in the strip; 9 is the last tab.
  void goToTab(int number);
  void reload();
  void back();
  void forward();
  void home();
  void zoom(ZoomChange change);

 private:
  bool ready() const;
  void switchBy(int offset);

  ScreenContext& screen_;
  PageZoom& zoom_;
};

}  // namespace orvia
