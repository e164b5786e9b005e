#pragma once
// The pictures of the game list's 26 header icons (see game_list_columns.h):
// the flags of the 24 regions, embedded from Debian's famfamfam flag set at
// build time, a round orange logo and a magnifying glass, both drawn here.
// Every icon is 16x15 pixels with a transparent background. Needs a
// QGuiApplication.
#include "window/game_list_columns.h"

#include <QIcon>
#include <QPixmap>

#include <array>
#include <string_view>

namespace qlm {

// Index i is header icon i.
std::array<QPixmap, kHeaderIconCount> MakeHeaderIcons();

// The region's flag (16x11) from the embedded resources, by country code
// ("TW", "EU", ...); a null pixmap for a code without a flag.
QPixmap RegionFlag(std::string_view countryCode);
// The flag of region `regionIndex` (1..24) as an icon; an empty icon for
// any other index.
QIcon RegionFlagIcon(int regionIndex);

QPixmap DrawLogoIcon();
QPixmap DrawMagnifierIcon();

}  // namespace qlm
