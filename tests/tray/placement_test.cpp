#include "tray/placement.h"

#include <gtest/gtest.h>

namespace qv::tray {
namespace {

TEST(TrayPlacement, QuickWindowSitsCentredAboveTheWorkAreasBottom) {
  struct Case {
    Rect area;
    double scale;
    Rect expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 1.0, {660, 44, 600, 900}},
      {{0, 0, 1366, 728}, 1.25, {308, 20, 750, 688}},
      // a taskbar on top moves the work area down; the bottom edge stays 96 px above its end
      {{0, 40, 1920, 1040}, 1.0, {660, 84, 600, 900}},
      // a tall work area: 96 px above the bottom, not 16 px below the top
      {{0, 0, 1920, 2000}, 1.0, {660, 1004, 600, 900}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quick_window_rect(c.area, c.scale), c.expected) << c.area.width << "x" << c.area.height << " @" << c.scale;
  }
}

TEST(TrayPlacement, PillSitsCentredAtTheBottomOfThePrimaryWorkArea) {
  struct Case {
    Rect area;
    double scale;
    std::int32_t width, height;
    Point expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 1.0, 162, 40, {879, 990}},
      {{0, 0, 1920, 1040}, 1.25, 203, 50, {858, 977}},
      {{0, 40, 1920, 1040}, 1.0, 162, 40, {879, 1030}},
      {{0, 0, 100, 1040}, 1.0, 161, 40, {-30, 990}},
  };
  for (const auto& c : cases) EXPECT_EQ(pill_position(c.area, c.scale, c.width, c.height), c.expected);
}

TEST(TrayPlacement, MenuStandsOnTheIconInsideItsMonitor) {
  const Rect monitor{0, 0, 1920, 1080};
  struct Case {
    Rect icon;
    std::optional<Rect> monitor;
    Point expected;
  };
  const Case cases[] = {
      {{1000, 1050, 24, 24}, monitor, {872, 790}},
      {{1000, 0, 24, 24}, monitor, {872, 24}},          // icon at the top: hangs below it
      {{1900, 1050, 24, 24}, monitor, {1640, 790}},     // pushed back inside the right edge
      {{10, 1050, 24, 24}, monitor, {0, 790}},          // and inside the left edge
      {{1900, 1050, 24, 24}, std::nullopt, {1772, 790}},
  };
  for (const auto& c : cases) EXPECT_EQ(menu_position(c.icon, 280, 260, c.monitor), c.expected) << c.icon.x;
}

}  // namespace
}  // namespace qv::tray
