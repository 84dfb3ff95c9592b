/*
 * Paints the tray pictures in a given ink and picks the one asked for. icon() looks the ink up in
 * sets_, calls draw() on a miss, and returns a reference into the stored set. Entries are not
 * removed, so that reference lasts as long as the TrayArt.
 */
#include "monitor/qt/TrayArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace korvane::monitor {
namespace {

// Symmetric about x = 32. The 5-wide outline reaches 2.5 past the path, from 1.5 at the top to
// 62.5 at the bottom, inside the 64 canvas.
QPainterPath shieldPath() {
  QPainterPath path;
  path.moveTo(32, 4);
  path.lineTo(58, 13);
  path.cubicTo(58, 38, 48, 52, 32, 60);
  path.cubicTo(16, 52, 6, 38, 6, 13);
  path.closeSubpath();
  return path;
}

template <class Paint>
QIcon picture(Paint paint) {
  QPixmap pixmap(TrayArt::kSize, TrayArt::kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

TrayArt::Set TrayArt::draw(QColor ink) {
  const QPainterPath shield = shieldPath();
  Set set;
  set.idle = picture([&](QPainter& p) {
    p.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(shield);
  });
  set.watching = picture([&](QPainter& p) { p.fillPath(shield, ink); });
  set.alert = picture([&](QPainter& p) {
    p.fillPath(shield, ink);
    // An exclamation mark cut out of the shield: still one colour.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear mode ignores the brush colour, but a brush is needed to fill the shapes.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(28, 15, 8, 24), 3, 3);
    p.drawEllipse(QRectF(28, 43, 8, 8));
  });
  for (int frame = 0; frame < TrayPicture::kFrameCount; ++frame) {
    set.frames[static_cast<std::size_t>(frame)] = picture([&](QPainter& p) {
      p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(shield);
      // A quarter arc, one ninth of a turn further each frame.
      p.setPen(QPen(ink, 6, Qt::SolidLine, Qt::RoundCap));
      // Angles are in sixteenths of a degree, negative being clockwise. With nine frames the step
      // is 640: frame 3 starts at 1440 - 1920 = -480, or -30 degrees.
      const int start = 90 * 16 - frame * (360 * 16 / TrayPicture::kFrameCount);
      p.drawArc(QRectF(19, 18, 26, 26), start, -100 * 16);
    });
  }
  return set;
}

const QIcon& TrayArt::icon(const TrayPicture& picture, QColor ink) {
  auto found = sets_.find(ink.rgba());
  if (found == sets_.end()) found = sets_.emplace(ink.rgba(), draw(ink)).first;
  const Set& set = found->second;
  switch (picture.kind) {
    case TrayPicture::Kind::Default: return set.idle;
    case TrayPicture::Kind::Watching: return set.watching;
    case TrayPicture::Kind::WatchingWithAlert: return set.alert;
    case TrayPicture::Kind::Frame: break;
  }
  // A frame number out of range shows frame 0.
  const int frame = picture.frame < 0 || picture.frame >= TrayPicture::kFrameCount ? 0 : picture.frame;
  return set.frames[static_cast<std::size_t>(frame)];
}

}  // namespace korvane::monitor
