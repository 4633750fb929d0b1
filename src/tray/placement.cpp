/*
 * Computes window positions by plain arithmetic on rectangles, with no state and no calls to the
 * window system. The quick window is worked out in doubles and rounded at the end, while the pill
 * and the menu are placed in whole pixels, where halves are cut off.
 */
#include "tray/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::tray {

namespace {

// Rounded half away from zero and saturated to 32 bits; not-a-number gives 0.
std::int32_t whole(double v) {
  // Casting a double that is NaN or out of range is undefined, so both are dealt with before the
  // cast.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (r >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// The smaller of two values; the first when the second is not a number.
double min_or_first(double a, double b) { return std::isnan(b) ? a : std::min(a, b); }
double max_or_first(double a, double b) { return std::isnan(b) ? a : std::max(a, b); }

}  // namespace

Rect quick_window_rect(const Rect& work_area, double scale) {
  const double s = scale;
  const double w = min_or_first(600 * s, work_area.width - 32 * s);
  const double h = min_or_first(900 * s, work_area.height - 32 * s);
  const double x = work_area.x + (work_area.width - w) / 2;
  // On a 1920 x 1080 area at scale 1 this gives 1080 - 900 - 96 = 84. At height 700 the window is
  // 668 high, -64 would lie above the area, and 16 is used.
  const double y = max_or_first(work_area.y + work_area.height - h - 96 * s, work_area.y + 16 * s);
  return {whole(x), whole(y), std::max(0, whole(w)), std::max(0, whole(h))};
}

Point pill_position(const Rect& work_area, double scale, std::int32_t width, std::int32_t height) {
  const std::int32_t margin = whole(scale * 10.0);
  const std::int32_t x = work_area.x + (work_area.width - width) / 2;
  const std::int32_t y = work_area.y + work_area.height - (height + margin);
  return {x, y};
}

Point menu_position(const Rect& icon, std::int32_t width, std::int32_t height, const std::optional<Rect>& monitor) {
  std::int32_t x = icon.x + icon.width / 2 - width / 2;
  std::int32_t y = icon.y - height;
  if (y < 0) y = icon.y + icon.height;
  if (monitor) {
    if (x + width > monitor->x + monitor->width) x = monitor->x + monitor->width - width;
    // Checked after the right edge, so a menu wider than the monitor starts at its left edge.
    if (x < monitor->x) x = monitor->x;
    if (y + height > monitor->y + monitor->height) y = monitor->y + monitor->height - height;
    if (y < monitor->y) y = monitor->y;
  }
  return {x, y};
}

}  // namespace qv::tray
