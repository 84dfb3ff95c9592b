/*
 * Settles whether the panel is dark, first from the desktop's names and then from the window
 * lightness, and turns that answer into an ink colour.
 */
#include "monitor/logic/status/PanelInk.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace korvane::monitor {

PanelShade PanelInk::shadeOf(const std::string& desktop, int windowLightness) {
  std::stringstream names(desktop);
  for (std::string name; std::getline(names, name, ':');) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "gnome" || name == "unity" || name == "ubuntu" || name == "pantheon") return PanelShade::Dark;
  }
  // No listed name matched: 127 still counts as dark, 128 as light.
  return windowLightness < 128 ? PanelShade::Dark : PanelShade::Light;
}

unsigned PanelInk::inkFor(PanelShade shade) { return shade == PanelShade::Dark ? 0xf2f2f2u : 0x2e3436u; }

}  // namespace korvane::monitor
