#pragma once
// Qt widgets from the window layout (app/window_layout.h): every control with
// its objectName (the layout name), place, size, text and initial state. The
// main window and the region chooser are both built with it, and the toolkit
// reads and writes controls through the helpers below, so texts mean the same
// everywhere.
//
// Kinds and their widgets: list -> QTableView over a GameListModel, edit box ->
// QLineEdit, group box -> QGroupBox, drop-down list -> QComboBox (not editable),
// radio button -> QRadioButton (exclusive within its parent), label -> QLabel
// (plain text), button -> QPushButton, menu -> a hidden QMenu whose actions
// carry the item texts ("-" is a separator).
#include "window/toolkit.h"
#include "window/window_layout.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QScrollArea;
class QTableView;
class QWidget;

namespace qlm {

class GameListModel;

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string ToUtf8(const QString& text) { return text.toStdString(); }

// Builds `layout` into `window`. The window entry (kind Window, which comes
// first) gives `window` its objectName, caption, place and size (the size is
// taken as the size of the area the controls are placed in); every other entry
// becomes a child of its parent, the window or a group box listed before it.
// An entry whose parent is unknown is placed in the window. A rate panel
// ("分组框2") is then fitted to the window's font (FitRatePanel), and labels
// are kept off their group's frame (KeepLabelsInsideFrames).
void BuildLayout(QWidget& window, const std::vector<ControlLayout>& layout);

// The longest rate a box must show whole, from its first character.
inline constexpr int kLongestRateCharacters = 8;
// The width a line edit needs to show `textWidth` pixels of text whole: its
// frame, Qt's fixed margin inside it, its text margins and the cursor.
int LineEditWidthFor(const QWidget& edit, int textWidth);
// The width of the widest text of kLongestRateCharacters a rate can be
// (seven digits and a point) in `edit`'s font.
int LongestRateTextWidth(const QWidget& edit);
// Places the rate labels and boxes of "分组框2" in `window` by FitRateBoxes,
// each box wide enough for LongestRateTextWidth and each label for its text
// in the widgets' own font; keeps the layout's places when nothing fits.
void FitRatePanel(QWidget& window);

// A label of several lines (the layout's height fits more than one) scrolls
// when its text is longer than its place, rather than losing its last
// lines: it stands in a frameless QScrollArea named after it with
// kLabelScrollSuffix, at the label's place, with a vertical scroll bar as
// needed. The label keeps its name and kind; a new text shows from its top.
inline constexpr char kLabelScrollSuffix[] = "_scroll";
void ScrollWhenLong(QLabel& label);
// The scroll area that holds `label`, nullptr for a label of one line.
QScrollArea* LabelScrollArea(const QLabel& label);

// Moves every label of a group box in `window` (or its scroll area) whose
// top lies above the group's contents (on the frame's upper line, under the
// title) down to the contents' top, shortened so it ends inside the frame:
// the layout's places assume a title of the old toolkit's height. Run after
// every re-placement.
void KeepLabelsInsideFrames(QWidget& window);

// The game list's view: its model, the 32 columns with their titles, widths
// (0 hides a column, which keeps its data) and header icons, whole-row
// multiple selection, no editing, no grid, one line per row.
QTableView* MakeGameListView(QWidget* parent);
// The model of a view made by MakeGameListView; nullptr for any other view.
GameListModel* GameListModelOf(const QTableView& view);

// What kind of control a widget is, by its class; nullopt for other widgets.
// A top-level widget is a Window.
std::optional<ControlKind> KindOfControl(const QWidget& widget);

// A control's caption or text as the toolkit reads and writes it: the window
// title, a label's, button's or radio button's text, a group box's title, an
// edit box's text, a drop-down list's selected item; "" for lists and menus,
// which have none (SetControlText ignores them and drop-down lists). Texts are
// shown literally: "&" makes no keyboard shortcut and "<b>" no bold.
std::string ControlText(const QWidget& control);
void SetControlText(QWidget& control, std::string_view text);

// The text colour of an edit box, black until one is set.
Rgb EditTextColour(const QWidget& edit);
void SetEditTextColour(QWidget& edit, Rgb colour);

}  // namespace qlm
