// Logical (96 DPI) window geometry to monitor pixels.
#ifndef ORVIA_HOST_DPI_SCALING_H_
#define ORVIA_HOST_DPI_SCALING_H_

#include <cstdint>

struct Point {
  int32_t x;
  int32_t y;
};

struct Size {
  int32_t width;
  int32_t height;
};

struct WindowPlacement {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;

  bool operator==(const WindowPlacement&) const = default;
};

// 96 DPI is a scale of 1.
double ScaleForDpi(unsigned dpi);

// Each value is multiplied by the scale and truncated toward zero.
WindowPlacement ScalePlacement(const Point& origin, const Size& size, unsigned dpi);

#endif  // ORVIA_HOST_DPI_SCALING_H_
