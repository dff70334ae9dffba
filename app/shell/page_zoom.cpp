/*
 * Moves a tab's zoom along a fixed ladder of levels. A change reads the level from the tab's own
 * view, picks the next step and sets it there, then reports it through the callback; Reset skips
 * the reading. No level is kept here, so the view stays the one source of it.
 */
#include "app/shell/page_zoom.h"

#include <array>
#include <cmath>
#include <utility>

#include "app/platform/log.h"

namespace orvia {
namespace {

// The steps desktop browsers use between the two limits.
constexpr std::array<double, 14> kSteps{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.2, 1.33, 1.5, 1.7, 2.0, 2.4, 3.0};
// Levels read back from a view are not exactly the ones set.
constexpr double kSame = 0.005;

}  // namespace

// The margin keeps a level read back slightly low from being stuck: from 1.0999, In skips 1.1,
// which is within 0.005, and gives 1.2. A level past the last step gives the limit, and one that
// is not finite gives 1.0.
double nextZoomLevel(double current, ZoomChange change) {
  if (change == ZoomChange::Reset || !std::isfinite(current)) return 1.0;
  if (change == ZoomChange::In) {
    for (double step : kSteps) {
      if (step > current + kSame) return step;
    }
    return kMaxZoom;
  }
  for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it) {
    if (*it < current - kSame) return *it;
  }
  return kMinZoom;
}

std::string zoomPercent(double level) { return std::to_string(static_cast<int>(std::lround(level * 100))) + " %"; }

PageZoom::PageZoom(ScreenContext& screen, std::function<void(const std::string&, double)> shown)
    : screen_(screen), shown_(std::move(shown)), tasks_(screen.executor()) {}

void PageZoom::change(ZoomChange change) { tasks_.spawn(apply(change), "zoom"); }

Task<void> PageZoom::apply(ZoomChange change) {
  const auto tab = screen_.tabList().active();
  if (tab == nullptr || tab->controller == nullptr) co_return;
  // Held across the suspensions, so the change ends on the view it began with even if another tab
  // becomes active.
  const auto controller = tab->controller;
  const std::string id = tab->id;
  double level = 1.0;
  if (change != ZoomChange::Reset) {
    const Result<double> current = co_await controller->zoomLevel();
    if (!current) {
      debugLog("❌ Error de zoom [" + id + "]: " + current.error());
      co_return;
    }
    level = nextZoomLevel(current.value(), change);
  }
  const Status done = co_await controller->setZoomLevel(level);
  if (!done) {
    debugLog("❌ Error de zoom [" + id + "]: " + done.error());
    co_return;
  }
  debugLog("🔎 Zoom [" + id + "]: " + zoomPercent(level));
  if (screen_.attached() && shown_) shown_(id, level);
}

}  // namespace orvia
