// Page zoom of the active tab in the usual steps between 30 % and 300 %.
// The tab's view keeps its own level, so a tab's zoom lives exactly as long
// as the tab and never touches the other tabs.
#pragma once

#include <functional>
#include <string>

#include "app/platform/task.h"
#include "app/shell/screen_context.h"

namespace orvia {

enum class ZoomChange { In, Out, Reset };

inline constexpr double kMinZoom = 0.3;
inline constexpr double kMaxZoom = 3.0;

// The level after `change`: the next step above or below `current` (a level
// between two steps goes to the nearer one in that direction), 1.0 for Reset.
// It never leaves the range.
double nextZoomLevel(double current, ZoomChange change);

// The level as a whole percentage: "110 %".
std::string zoomPercent(double level);

class PageZoom {
 public:
  // `shown` hears each level set, with its tab's id, to show it briefly.
  PageZoom(ScreenContext& screen, std::function<void(const std::string& tabId, double level)> shown);

  // Changes the active tab's zoom; nothing while it has no view yet.
  void change(ZoomChange change);

 private:
  Task<void> apply(ZoomChange change);

  ScreenContext& screen_;
  std::function<void(const std::string&, double)> shown_;
  TaskScope tasks_;  // last: dropped before what its operations use
};

}  // namespace orvia
