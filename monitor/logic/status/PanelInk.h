#pragma once
// The colour the monochrome tray pictures are drawn in, so they read on the
// panel they sit on. No protocol tells a tray icon its panel's colour: the
// panel is taken to follow the desktop's colour scheme (the palette's window
// colour), except where the desktop's panel is dark whatever the scheme
// (GNOME's and Unity's top bar, Pantheon's).
#include <string>

namespace korvane::monitor {

enum class PanelShade { Light, Dark };

class PanelInk {
 public:
  // desktop: $XDG_CURRENT_DESKTOP (colon-separated names); windowLightness:
  // the palette's window colour, 0 (black) to 255 (white).
  static PanelShade shadeOf(const std::string& desktop, int windowLightness);
  // The ink as 0xRRGGBB: dark ink on a light panel, light ink on a dark one.
  static unsigned inkFor(PanelShade shade);
};

}  // namespace korvane::monitor
