#pragma once

#include <cstdint>

namespace orvella {

// Points and rectangles in pixels, as the handheld's platform gave them. A
// rectangle holds the points from (left, top) up to, not including,
// (right, bottom).
struct POINT {
    int32_t x = 0;
    int32_t y = 0;

    friend bool operator==(const POINT&, const POINT&) = default;
};

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    friend bool operator==(const RECT&, const RECT&) = default;
};

inline bool PtInRect(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

// The handheld's screen: the task bar takes its top, the menu bar its foot,
// and a top-level window made at the default place fills what is between
// the task bar and the foot of the screen.
inline constexpr int32_t kScreenWidth = 240;
inline constexpr int32_t kScreenHeight = 320;
inline constexpr int32_t kTaskBarHeight = 26;
inline constexpr int32_t kMenuBarHeight = 26;

// Dialog templates measure in dialog units: a quarter of the dialog font's
// average character width across, an eighth of its height down. These base
// units are chosen so that the largest template, the full-screen settings
// dialog of 171 x 167 units, fits the 240 x 268 pixels between the task bar
// and the menu bar.
inline constexpr int32_t kDialogBaseUnitX = 5;
inline constexpr int32_t kDialogBaseUnitY = 12;

// A rectangle in dialog units, in pixels.
inline RECT DialogUnitsToPixels(const RECT& units) {
    return RECT{units.left * kDialogBaseUnitX / 4, units.top * kDialogBaseUnitY / 8,
                units.right * kDialogBaseUnitX / 4, units.bottom * kDialogBaseUnitY / 8};
}

}  // namespace orvella
