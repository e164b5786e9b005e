#include "app/qt/layout_builder.h"

#include "window/game_list_columns.h"
#include "app/qt/game_list_model.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <map>

namespace qlm {

namespace {

// The property that remembers an edit box's own text colour.
constexpr char kTextColourProperty[] = "qlmTextColour";

// Labels at least this high hold more than one line and wrap their text.
constexpr int kWrappingLabelHeight = 40;

// Buttons and group boxes take "&" as the mark of a keyboard shortcut; the
// program's texts are literal, so each "&" is doubled on the way in.
QString EscapeMnemonics(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }
QString UnescapeMnemonics(QString text) { return text.replace(QStringLiteral("&&"), QStringLiteral("&")); }

QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

QWidget* MakeControl(const ControlLayout& control, QWidget& parent, QWidget& window) {
  const QString text = ToQString(control.text);
  switch (control.kind) {
    case ControlKind::Window:
      return nullptr;
    case ControlKind::List:
      return MakeGameListView(&parent);
    case ControlKind::EditBox: {
      auto* edit = new QLineEdit(text, &parent);
      if (control.textColour) SetEditTextColour(*edit, *control.textColour);
      edit->setCursorPosition(0);
      return edit;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(EscapeMnemonics(text), &parent);
    case ControlKind::DropDown: {
      auto* box = new QComboBox(&parent);
      box->setEditable(false);
      for (std::string_view item : control.items) box->addItem(ToQString(item));
      box->setCurrentIndex(control.selected >= -1 && control.selected < box->count() ? control.selected : -1);
      return box;
    }
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(EscapeMnemonics(text), &parent);
      radio->setChecked(control.checked);
      return radio;
    }
    case ControlKind::Label: {
      auto* label = new QLabel(&parent);
      label->setTextFormat(Qt::PlainText);
      label->setText(text);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setWordWrap(control.height >= kWrappingLabelHeight);
      return label;
    }
    case ControlKind::Button:
      return new QPushButton(EscapeMnemonics(text), &parent);
    case ControlKind::Menu: {
      // A popup of the window, never placed and never shown by itself.
      auto* menu = new QMenu(text, &window);
      for (std::string_view item : control.items) {
        if (item == "-") {
          menu->addSeparator();
        } else {
          menu->addAction(ToQString(item));
        }
      }
      return menu;
    }
  }
  return nullptr;
}

}  // namespace

void BuildLayout(QWidget& window, const std::vector<ControlLayout>& layout) {
  std::map<std::string_view, QWidget*> parents;
  for (const ControlLayout& control : layout) {
    if (control.kind == ControlKind::Window) {
      window.setObjectName(ToQString(control.name));
      window.setWindowTitle(ToQString(control.text));
      window.move(control.left, control.top);
      window.resize(control.width, control.height);
      parents[control.name] = &window;
      continue;
    }
    const auto parent = parents.find(control.parent);
    QWidget& owner = parent != parents.end() ? *parent->second : window;
    QWidget* widget = MakeControl(control, owner, window);
    if (widget == nullptr) continue;
    widget->setObjectName(ToQString(control.name));
    if (control.kind != ControlKind::Menu) widget->setGeometry(control.left, control.top, control.width, control.height);
    if (control.hidden) widget->hide();
    if (control.kind == ControlKind::GroupBox) parents[control.name] = widget;
  }
}

QTableView* MakeGameListView(QWidget* parent) {
  auto* view = new QTableView(parent);
  auto* model = new GameListModel(view);
  view->setModel(model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setTextElideMode(Qt::ElideRight);
  view->setCornerButtonEnabled(false);
  view->setTabKeyNavigation(false);
  view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

  // A report view has no row header; every row is one line of text. Fixed row
  // heights keep 20,000 rows cheap to lay out.
  QHeaderView* rows = view->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(1);
  rows->setDefaultSectionSize(view->fontMetrics().height() + 4);

  QHeaderView* header = view->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  header->setSectionsMovable(false);
  header->setMinimumSectionSize(0);
  const auto& columns = GameListColumns();
  for (int column = 0; column < kGameListColumns; ++column) {
    const int width = columns[static_cast<std::size_t>(column)].width;
    if (width > 0) {
      view->setColumnWidth(column, width);
    } else {
      view->setColumnHidden(column, true);
    }
  }
  return view;
}

GameListModel* GameListModelOf(const QTableView& view) { return qobject_cast<GameListModel*>(view.model()); }

std::optional<ControlKind> KindOfControl(const QWidget& widget) {
  if (qobject_cast<const QMenu*>(&widget)) return ControlKind::Menu;
  if (widget.isWindow()) return ControlKind::Window;
  if (qobject_cast<const QTableView*>(&widget)) return ControlKind::List;
  if (qobject_cast<const QLineEdit*>(&widget)) return ControlKind::EditBox;
  if (qobject_cast<const QGroupBox*>(&widget)) return ControlKind::GroupBox;
  if (qobject_cast<const QComboBox*>(&widget)) return ControlKind::DropDown;
  if (qobject_cast<const QRadioButton*>(&widget)) return ControlKind::RadioButton;
  if (qobject_cast<const QLabel*>(&widget)) return ControlKind::Label;
  if (qobject_cast<const QPushButton*>(&widget)) return ControlKind::Button;
  return std::nullopt;
}

std::string ControlText(const QWidget& control) {
  const std::optional<ControlKind> kind = KindOfControl(control);
  if (!kind) return {};
  switch (*kind) {
    case ControlKind::Window:
      return ToUtf8(control.windowTitle());
    case ControlKind::EditBox:
      return ToUtf8(static_cast<const QLineEdit&>(control).text());
    case ControlKind::GroupBox:
      return ToUtf8(UnescapeMnemonics(static_cast<const QGroupBox&>(control).title()));
    case ControlKind::DropDown: {
      const auto& box = static_cast<const QComboBox&>(control);
      return box.currentIndex() < 0 ? std::string() : ToUtf8(box.itemText(box.currentIndex()));
    }
    case ControlKind::RadioButton:
    case ControlKind::Button:
      return ToUtf8(UnescapeMnemonics(static_cast<const QAbstractButton&>(control).text()));
    case ControlKind::Label:
      return ToUtf8(static_cast<const QLabel&>(control).text());
    case ControlKind::List:
    case ControlKind::Menu:
      return {};
  }
  return {};
}

void SetControlText(QWidget& control, std::string_view text) {
  const std::optional<ControlKind> kind = KindOfControl(control);
  if (!kind) return;
  const QString value = ToQString(text);
  switch (*kind) {
    case ControlKind::Window:
      control.setWindowTitle(value);
      break;
    case ControlKind::EditBox:
      static_cast<QLineEdit&>(control).setText(value);
      break;
    case ControlKind::GroupBox:
      static_cast<QGroupBox&>(control).setTitle(EscapeMnemonics(value));
      break;
    case ControlKind::RadioButton:
    case ControlKind::Button:
      static_cast<QAbstractButton&>(control).setText(EscapeMnemonics(value));
      break;
    case ControlKind::Label:
      static_cast<QLabel&>(control).setText(value);
      break;
    case ControlKind::DropDown:
    case ControlKind::List:
    case ControlKind::Menu:
      break;
  }
}

Rgb EditTextColour(const QWidget& edit) {
  const QVariant stored = edit.property(kTextColourProperty);
  if (!stored.isValid()) return Rgb{};
  const QColor colour = stored.value<QColor>();
  return Rgb{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
             static_cast<std::uint8_t>(colour.blue())};
}

void SetEditTextColour(QWidget& edit, Rgb colour) {
  const QColor qcolour = ToQColor(colour);
  edit.setProperty(kTextColourProperty, qcolour);
  QPalette palette = edit.palette();
  palette.setColor(QPalette::Text, qcolour);
  edit.setPalette(palette);
}

}  // namespace qlm
