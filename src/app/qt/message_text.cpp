#include "app/qt/message_text.h"

#include <QEvent>
#include <QTextDocument>
#include <QtMath>

namespace qlm {

MessageText::MessageText(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QSize MessageText::sizeHint() const { return TextSize(); }

QSize MessageText::minimumSizeHint() const { return TextSize(); }

void MessageText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) laidOut_.reset();
  QLabel::changeEvent(event);
}

QSize MessageText::TextSize() const {
  // An empty label is sized from its font alone, which is cheap.
  if (text().isEmpty()) return QLabel::sizeHint();
  if (!laidOut_) {
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    document.setPlainText(text());
    const QSizeF size = document.size();  // at no text width: every line as long as it is
    laidOut_ = QSize(qCeil(size.width()), qCeil(size.height()));
  }
  return laidOut_->grownBy(contentsMargins()).expandedTo(minimumSize());
}

}  // namespace qlm
