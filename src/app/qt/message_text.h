#pragma once
// The text of a message box: plain, selectable with the mouse, never wrapped.
//
// QLabel works out a selectable text's size by laying its whole document out
// again for each of its hints, about seven times over; the free-offer notice
// names hundreds of offers, and those layouts alone held its box back by some
// 20 ms. This label answers both hints from one layout of the same document,
// with the same font and no margin, as QLabel measures an unwrapped text. How
// it is drawn and selected stays QLabel's own. The text is given once, at
// construction.
#include <QLabel>
#include <QSize>
#include <QString>

#include <optional>

namespace qlm {

class MessageText final : public QLabel {
 public:
  explicit MessageText(const QString& text, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QSize TextSize() const;

  mutable std::optional<QSize> laidOut_;  // the text's own size, until the font or the style changes
};

}  // namespace qlm
