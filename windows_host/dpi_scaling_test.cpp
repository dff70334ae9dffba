#include "dpi_scaling.h"

#include <gtest/gtest.h>

TEST(DpiScaling, MainWindowPlacementPerMonitorDpi) {
  struct Case {
    unsigned dpi;
    WindowPlacement expected;
  };
  const Case cases[] = {
      {96, {10, 10, 1280, 800}},
      {120, {12, 12, 1600, 1000}},
      {144, {15, 15, 1920, 1200}},
      // 17.5 truncates toward zero.
      {168, {17, 17, 2240, 1400}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.dpi);
    EXPECT_EQ(ScalePlacement(Point{10, 10}, Size{1280, 800}, testCase.dpi), testCase.expected);
  }
}

TEST(DpiScaling, NegativeOriginTruncatesTowardZero) {
  // A monitor left of the primary one has negative coordinates: -10 at 1.75
  // is -17, not -18.
  const WindowPlacement placement = ScalePlacement(Point{-10, -3}, Size{1, 1}, 168);
  EXPECT_EQ(placement.x, -17);
  EXPECT_EQ(placement.y, -5);
}
