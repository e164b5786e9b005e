// The message box's text answers its size hints from one layout; they must be
// the hints a stock QLabel set up the same way gives, or the box would change
// size.
#include "app/qt/message_text.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QLabel>
#include <QString>

#include <string>

namespace qlm {
namespace {

struct HintCase {
  const char* name;
  QString text;
};

// A stock label set up as MessageText sets itself up.
void SetUpStock(QLabel& stock, const QString& text) {
  stock.setTextFormat(Qt::PlainText);
  stock.setText(text);
  stock.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  stock.setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QFont LargeItalic(QFont font) {
  font.setPointSize(17);
  font.setItalic(true);
  return font;
}

TEST(MessageText, SizeHintsAreThoseOfAStockLabel) {
  const HintCase cases[] = {
      {"empty", QString()},
      {"one letter", QStringLiteral("a")},
      {"blank lines only", QStringLiteral("\n\n")},
      {"trailing line break", QStringLiteral("x\n")},
      {"Chinese and symbols", QString::fromUtf8("当前本店招待游戏为:\n\n Frostline™ é (Origin.OFR.50.0001)")},
      {"tabs", QStringLiteral("tab\there\tand\tmore")},
      {"spaces at both ends", QStringLiteral("  lead and trail  ")},
      {"other scripts", QString::fromUtf8("😀 emoji عربي עברית")},
      {"one very long line", QString(5000, u'w')},
      {"lines of many lengths", QStringLiteral("a\nbb\nccc\n\n\nd")},
  };
  for (const bool otherFont : {false, true}) {
    for (const HintCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (otherFont ? ", 17pt italic" : ""));
      QLabel stock;
      SetUpStock(stock, c.text);
      MessageText text(c.text);
      stock.setContentsMargins(8, 8, 8, 8);  // as the box sets them
      text.setContentsMargins(8, 8, 8, 8);
      if (otherFont) {
        stock.setFont(LargeItalic(stock.font()));
        text.setFont(LargeItalic(text.font()));
      }
      EXPECT_EQ(text.sizeHint(), stock.sizeHint());
      EXPECT_EQ(text.minimumSizeHint(), stock.minimumSizeHint());
    }
  }
}

TEST(MessageText, HintsFollowAFontOrMarginChangeAfterTheFirstAnswer) {
  const QString lines = QString::fromUtf8("当前本店招待游戏为:\n\nFrostline (Origin.OFR.50.0001)\nHarbor Lights");
  MessageText text(lines);
  const QSize before = text.sizeHint();
  text.setFont(LargeItalic(text.font()));
  text.setContentsMargins(20, 0, 0, 0);

  QLabel stock;
  SetUpStock(stock, lines);
  stock.setFont(LargeItalic(stock.font()));
  stock.setContentsMargins(20, 0, 0, 0);
  EXPECT_NE(text.sizeHint(), before);
  EXPECT_EQ(text.sizeHint(), stock.sizeHint());
}

}  // namespace
}  // namespace qlm
