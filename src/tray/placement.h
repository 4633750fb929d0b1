// Where the tray's windows go, in physical pixels: the quick note window centred on the work area
// under the pointer with its bottom 96 px (scaled) above the work area's bottom, the pill centred
// at the bottom of the primary work area, the menu standing on the tray icon inside its monitor.
#pragma once

#include <cstdint>
#include <optional>

namespace qv::tray {

struct Rect {
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Point {
  std::int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The quick window's first place and size on a work area at a scale: at most 600 x 900 (scaled)
// and 16 px (scaled) inside each edge of the work area.
Rect quick_window_rect(const Rect& work_area, double scale);

// The pill of `width` x `height` centred on the work area, 10 px (scaled, rounded) above its bottom.
Point pill_position(const Rect& work_area, double scale, std::int32_t width, std::int32_t height);

// The menu of `width` x `height` centred on the icon and standing on its top edge (below it when
// that would leave the screen), shifted into the icon's monitor when there is one.
Point menu_position(const Rect& icon, std::int32_t width, std::int32_t height, const std::optional<Rect>& monitor);

}  // namespace qv::tray
