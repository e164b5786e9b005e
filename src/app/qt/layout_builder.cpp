/*
 * Turns a list of ControlLayout records into Qt widgets and maps the program's control operations
 * (text, text colour, kind) onto them. BuildLayout walks the records in order: it sets up the
 * window from its own record, and makes every other control a child of the group box named as its
 * parent, or else of the window. It then wraps tall labels in scroll areas, fits the rate panel's
 * labels and boxes, and moves labels that would overlap a group's title. A group box must come
 * before its children in the list, because parents are looked up as they are met. MakeGameListView
 * sets up the game list's table with its model, its delegate and its frozen columns.
 */
#include "app/qt/layout_builder.h"

#include "window/game_list_columns.h"
#include "app/qt/frozen_columns.h"
#include "app/qt/game_list_model.h"
#include "app/qt/selection_highlight_delegate.h"
#include "support/region_table.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace qlm {

namespace {

// The property that remembers an edit box's own text colour.
constexpr char kTextColourProperty[] = "qlmTextColour";

// The game list's columns kept in view when it scrolls sideways: the first
// two that show ("类型" and "游戏名称").
constexpr int kFrozenColumnCount = 2;

// Labels at least this high hold more than one line and wrap their text.
constexpr int kWrappingLabelHeight = 40;

// Buttons and group boxes take "&" as the mark of a keyboard shortcut; the
// program's texts are literal, so each "&" is doubled on the way in.
QString EscapeMnemonics(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }
// The reverse of EscapeMnemonics, so that ControlText gives back what SetControlText was given: "A
// & B", stored as "A && B", reads as "A & B".
QString UnescapeMnemonics(QString text) { return text.replace(QStringLiteral("&&"), QStringLiteral("&")); }

// Rgb carries no alpha, so the QColor is opaque.
QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

// Menus are parented to `window` whatever their record names. A Window record gives nullptr,
// because BuildLayout sets the window up itself.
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
      // At position 0 a text too long for the box shows its start.
      edit->setCursorPosition(0);
      return edit;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(EscapeMnemonics(text), &parent);
    case ControlKind::DropDown: {
      auto* box = new QComboBox(&parent);
      box->setEditable(false);
      for (std::string_view item : control.items) box->addItem(ToQString(item));
      // A selected value out of range (e.g. 5 for three items, or -2) leaves no item selected.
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
      // E.g. a label 40 or more pixels high wraps, and one of 20 stays on one line.
      label->setWordWrap(control.height >= kWrappingLabelHeight);
      return label;
    }
    case ControlKind::Button:
      return new QPushButton(EscapeMnemonics(text), &parent);
    case ControlKind::Menu: {
      // A popup of the window, never placed and never shown by itself.
      auto* menu = new QMenu(text, &window);
      for (std::string_view item : control.items) {
        // An item of "-" becomes a separator instead of an action.
        if (item == "-") {
          menu->addSeparator();
        } else {
          menu->addAction(ToQString(item));
        }
      }
      return menu;
    }
  }
  // Reached only for a kind outside the enumerators handled above.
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
      // The window is registered under its name so that controls naming it as their parent land on
      // it.
      parents[control.name] = &window;
      continue;
    }
    const auto parent = parents.find(control.parent);
    // A parent that is unknown, or not yet met, gives the window.
    QWidget& owner = parent != parents.end() ? *parent->second : window;
    QWidget* widget = MakeControl(control, owner, window);
    if (widget == nullptr) continue;
    widget->setObjectName(ToQString(control.name));
    // Menus get no geometry: they are popups.
    if (control.kind != ControlKind::Menu) widget->setGeometry(control.left, control.top, control.width, control.height);
    if (control.hidden) widget->hide();
    // Only group boxes become parents; naming any other control as a parent puts the child on the
    // window.
    if (control.kind == ControlKind::GroupBox) parents[control.name] = widget;
    // This runs after setGeometry, because ScrollWhenLong copies the label's geometry into its
    // scroll area.
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->wordWrap()) ScrollWhenLong(*label);
  }
  // KeepLabelsInsideFrames runs last, after the rate panel is fitted, so every label it moves is
  // placed for good.
  FitRatePanel(window);
  KeepLabelsInsideFrames(window);
}

// A label without a parent is left as it is.
void ScrollWhenLong(QLabel& label) {
  QWidget* parent = label.parentWidget();
  if (parent == nullptr) return;
  auto* area = new QScrollArea(parent);
  // The area's name is the label's name plus kLabelScrollSuffix.
  area->setObjectName(label.objectName() + QLatin1String(kLabelScrollSuffix));
  area->setGeometry(label.geometry());
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setWidgetResizable(true);  // the label takes the width and the height its lines need
  area->setWidget(&label);
  // Looks like the label alone: the group's background shows through
  // (setWidget has the label fill its own).
  area->viewport()->setAutoFillBackground(false);
  label.setAutoFillBackground(false);
  // The area takes over the label's hidden state, because setWidget reparents the label into the
  // area's viewport.
  area->setVisible(!label.isHidden());
}

// A label inside a scroll area has the viewport as its parent, and the area as the viewport's
// parent. A label that is not the area's widget gives nullptr.
QScrollArea* LabelScrollArea(const QLabel& label) {
  QWidget* viewport = label.parentWidget();
  QWidget* area = viewport != nullptr ? viewport->parentWidget() : nullptr;
  auto* scroll = qobject_cast<QScrollArea*>(area);
  return scroll != nullptr && scroll->widget() == &label ? scroll : nullptr;
}

// Direct labels, and scroll areas holding labels, whose top lies above the group's contents (over
// its title) are moved down to the contents' top. Their height is capped to the contents' height:
// e.g. with a top of 18 and a height of 100, a label at y 10 and 120 high goes to y 18 and 100
// high.
void KeepLabelsInsideFrames(QWidget& window) {
  for (QGroupBox* group : window.findChildren<QGroupBox*>()) {
    const QRect inside = group->contentsRect();
    std::vector<QWidget*> labels;
    for (QLabel* label : group->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) labels.push_back(label);
    for (QScrollArea* area : group->findChildren<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (qobject_cast<QLabel*>(area->widget()) != nullptr) labels.push_back(area);
    }
    for (QWidget* label : labels) {
      if (label->y() >= inside.top()) continue;
      // QRect's bottom is inclusive, so bottom + 1 - top is the contents' height.
      const int height = std::min(label->height(), inside.bottom() + 1 - inside.top());
      label->setGeometry(label->x(), inside.top(), label->width(), std::max(height, 0));
    }
  }
}

int LineEditWidthFor(const QWidget& edit, int textWidth) {
  const auto* line = qobject_cast<const QLineEdit*>(&edit);
  // A widget that is not a QLineEdit needs only the text's width.
  if (line == nullptr) return textWidth;
  QStyleOptionFrame option;
  option.initFrom(line);
  option.rect = line->rect();
  option.lineWidth = line->hasFrame() ? line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, line) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  const QRect contents = line->style()->subElementRect(QStyle::SE_LineEditContents, &option, line);
  const QMargins margins = line->textMargins();
  // QLineEdit keeps 2 pixels free at either side of its contents (its
  // private horizontalMargin) and scrolls as soon as the text and the
  // 1-pixel cursor do not fit between them.
  constexpr int kLineEditInnerMargin = 2;
  constexpr int kCursorWidth = 1;
  // The last term is what the style's frame takes. E.g. for text 60 wide, no text margins and a
  // frame of 4 pixels: 60 + 1 + 4 + 0 + 4 = 69.
  return textWidth + kCursorWidth + 2 * kLineEditInnerMargin + margins.left() + margins.right() +
         (line->width() - contents.width());
}

int LongestRateTextWidth(const QWidget& edit) {
  const QFontMetrics metrics = edit.fontMetrics();
  int digit = 0;
  // The widest digit stands for every digit, so any combination of digits fits.
  for (char c = '0'; c <= '9'; ++c) digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
  // Seven digits and the point: "3452.125"; a sign or a comma are no wider in practice.
  return (kLongestRateCharacters - 1) * digit + metrics.horizontalAdvance(QLatin1Char('.'));
}

// Nothing is moved when the group, any box or label, or a fit from FitRateBoxes is missing.
void FitRatePanel(QWidget& window) {
  auto* group = window.findChild<QGroupBox*>(ToQString(kRateGroup));
  if (group == nullptr) return;
  std::array<QLabel*, kRegionCount> labels{};
  std::array<QLineEdit*, kRegionCount> boxes{};
  std::array<int, kRegionCount> labelWidths{};
  int boxWidth = 0;
  for (const RegionInfo& region : RegionTable()) {
    // Region indexes start at 1 and the arrays at 0.
    const auto k = static_cast<std::size_t>(region.index - 1);
    boxes[k] = group->findChild<QLineEdit*>(ToQString(region.rateBox));
    for (QLabel* label : group->findChildren<QLabel*>()) {
      // Labels are found by their text; if several match, the last one found is used.
      if (ToUtf8(label->text()) == region.rateLabel) labels[k] = label;
    }
    if (boxes[k] == nullptr || labels[k] == nullptr) return;
    // One pixel more than the text's advance: a glyph may reach past it.
    labelWidths[k] = labels[k]->fontMetrics().horizontalAdvance(labels[k]->text()) + 1;
    // All boxes share one width, the widest any of them needs.
    boxWidth = std::max(boxWidth, LineEditWidthFor(*boxes[k], LongestRateTextWidth(*boxes[k])));
  }
  // Inside the frame and below the title, as the style draws them.
  const QRect inside = group->contentsRect();
  const auto places = FitRateBoxes(labelWidths, boxWidth, {inside.left(), inside.top(), inside.width(), inside.height()});
  if (!places) return;
  for (std::size_t k = 0; k < places->size(); ++k) {
    const RateBoxGeometry& place = (*places)[k];
    // Heights are kept; only positions and widths change.
    labels[k]->setGeometry(place.labelLeft, place.labelTop, place.labelWidth, labels[k]->height());
    boxes[k]->setGeometry(place.boxLeft, place.boxTop, place.boxWidth, boxes[k]->height());
  }
}

QTableView* MakeGameListView(QWidget* parent) {
  auto* view = new QTableView(parent);
  // The model is a child of the view and is destroyed with it.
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
  // Each row is the font's height plus 4 pixels.
  rows->setDefaultSectionSize(view->fontMetrics().height() + 4);

  QHeaderView* header = view->horizontalHeader();
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  header->setSectionsMovable(false);
  header->setMinimumSectionSize(0);
  const auto& columns = GameListHeadings();
  for (int column = 0; column < kGameListColumns; ++column) {
    const int width = columns[static_cast<std::size_t>(column)].width;
    // A width of zero or less hides the column instead of sizing it.
    if (width > 0) {
      view->setColumnWidth(column, width);
    } else {
      view->setColumnHidden(column, true);
    }
  }
  // Arrows of changed prices, and a tooltip for a cell cut short; the
  // selection highlight takes its place once installed.
  view->setItemDelegate(new SelectionHighlightDelegate(nullptr, std::string(kGameListName), view));
  // The type and the name stay in view while the price columns scroll by.
  FreezeLeadingColumns(*view, kFrozenColumnCount);
  return view;
}

// Gives nullptr when the view's model is not a GameListModel.
GameListModel* GameListModelOf(const QTableView& view) { return qobject_cast<GameListModel*>(view.model()); }

std::optional<ControlKind> KindOfControl(const QWidget& widget) {
  // QMenu is checked first: a menu is a popup and so a window, and would otherwise be taken for
  // the Window kind.
  if (qobject_cast<const QMenu*>(&widget)) return ControlKind::Menu;
  // Any other top-level widget counts as the window, whatever its class.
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
      // With no current item the text is "".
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
      // From its first character, as a text too long for the box reads best.
      static_cast<QLineEdit&>(control).setCursorPosition(0);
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
      // A new text is read from its first line.
      if (QScrollArea* area = LabelScrollArea(static_cast<QLabel&>(control))) area->verticalScrollBar()->setValue(0);
      break;
    // These kinds have no text to set, so the call leaves them unchanged.
    case ControlKind::DropDown:
    case ControlKind::List:
    case ControlKind::Menu:
      break;
  }
}

Rgb EditTextColour(const QWidget& edit) {
  const QVariant stored = edit.property(kTextColourProperty);
  // A box never given a colour by SetEditTextColour gives a default Rgb{}, not its palette's
  // colour.
  if (!stored.isValid()) return Rgb{};
  const QColor colour = stored.value<QColor>();
  return Rgb{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
             static_cast<std::uint8_t>(colour.blue())};
}

void SetEditTextColour(QWidget& edit, Rgb colour) {
  const QColor qcolour = ToQColor(colour);
  // The colour is kept as a property as well as in the palette; EditTextColour reads it back from
  // the property.
  edit.setProperty(kTextColourProperty, qcolour);
  QPalette palette = edit.palette();
  palette.setColor(QPalette::Text, qcolour);
  edit.setPalette(palette);
}

}  // namespace qlm
