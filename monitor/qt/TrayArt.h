#pragma once
// The tray's pictures, drawn by us as monochrome symbolic icons in one ink
// colour: a shield outlined (not watching), filled (watching), filled with a
// mark cut out of it (watching, something found), and nine animation frames
// (an arc going round inside the shield). Each set is drawn once per ink and
// kept, so an animation step only hands a ready icon to the tray.
#include <QColor>
#include <QIcon>

#include <array>
#include <map>

#include "monitor/logic/status/TrayView.h"

namespace korvane::monitor {

class TrayArt {
 public:
  static constexpr int kSize = 64;  // drawn at 64 px; the tray scales it down

  const QIcon& icon(const TrayPicture& picture, QColor ink);
  // How many ink colours have been drawn (for tests: a palette change draws one more).
  std::size_t drawnSets() const { return sets_.size(); }

 private:
  struct Set {
    QIcon idle, watching, alert;
    std::array<QIcon, TrayPicture::kFrameCount> frames;
  };
  static Set draw(QColor ink);

  std::map<QRgb, Set> sets_;
};

}  // namespace korvane::monitor
