#include "app/qt/header_icons.h"

#include "support/region_table.h"

#include <QPainter>
#include <QPainterPath>
#include <QString>

// The flags live in a resource file of the static qlm_qt library; a static
// library's resources are only linked in when something refers to their
// initialiser, hence this function outside any namespace.
static void EnsureFlagResources() {
  static const bool once = [] {
    Q_INIT_RESOURCE(qlm_flags);
    return true;
  }();
  static_cast<void>(once);
}

namespace qlm {

namespace {

QPixmap TransparentIcon() {
  QPixmap icon(kHeaderIconWidth, kHeaderIconHeight);
  icon.fill(Qt::transparent);
  return icon;
}

// A 16x11 flag stands centred in the 16x15 icon.
QPixmap FlagIcon(std::string_view countryCode) {
  QPixmap icon = TransparentIcon();
  const QPixmap flag = RegionFlag(countryCode);
  if (flag.isNull()) return icon;
  QPainter painter(&icon);
  painter.drawPixmap((kHeaderIconWidth - flag.width()) / 2, (kHeaderIconHeight - flag.height()) / 2, flag);
  return icon;
}

}  // namespace

QPixmap RegionFlag(std::string_view countryCode) {
  EnsureFlagResources();
  const QString path = QStringLiteral(":/flags/") + QString::fromLatin1(countryCode.data(), static_cast<qsizetype>(countryCode.size())) +
                       QStringLiteral(".png");
  return QPixmap(path);
}

QIcon RegionFlagIcon(int regionIndex) {
  const RegionInfo* region = RegionByIndex(regionIndex);
  return region != nullptr ? QIcon(RegionFlag(region->countryCode)) : QIcon();
}

QPixmap DrawLogoIcon() {
  QPixmap icon = TransparentIcon();
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  // An orange disc with a white ring inside, like a store's round logo.
  const QRectF disc(0.5, 0.0, 15.0, 15.0);
  painter.setPen(QPen(QColor(196, 80, 20), 1.0));
  painter.setBrush(QColor(243, 110, 33));
  painter.drawEllipse(disc);
  painter.setPen(QPen(Qt::white, 2.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(disc.center(), 3.8, 3.8);
  return icon;
}

QPixmap DrawMagnifierIcon() {
  QPixmap icon = TransparentIcon();
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pale lens in a dark rim, with the handle to the lower right.
  const QPointF lens(6.0, 6.0);
  painter.setPen(QPen(QColor(60, 60, 60), 1.6));
  painter.setBrush(QColor(200, 225, 245));
  painter.drawEllipse(lens, 4.6, 4.6);
  painter.setPen(QPen(QColor(90, 60, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(9.6, 9.6), QPointF(14.2, 14.0));
  return icon;
}

std::array<QPixmap, kHeaderIconCount> MakeHeaderIcons() {
  std::array<QPixmap, kHeaderIconCount> icons;
  for (int icon = 0; icon < kHeaderIconCount; ++icon) {
    const RegionInfo* region = RegionByIndex(RegionIndexOfHeaderIcon(icon));
    if (region != nullptr) icons[static_cast<std::size_t>(icon)] = FlagIcon(region->countryCode);
  }
  icons[kLogoHeaderIcon] = DrawLogoIcon();
  icons[kMagnifierHeaderIcon] = DrawMagnifierIcon();
  return icons;
}

}  // namespace qlm
