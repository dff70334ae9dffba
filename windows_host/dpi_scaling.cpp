#include "dpi_scaling.h"

namespace {

int32_t Scale(int32_t logical, double scale) { return static_cast<int32_t>(logical * scale); }

}  // namespace

double ScaleForDpi(unsigned dpi) { return dpi / 96.0; }

WindowPlacement ScalePlacement(const Point& origin, const Size& size, unsigned dpi) {
  const double scale = ScaleForDpi(dpi);
  return {Scale(origin.x, scale), Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale)};
}
