/*
 * Answers each modal box a QtToolkit raises, as a person would. The constructor installs Answer as
 * the toolkit's hook, and the AnswerNext, ChooseNext and ActInNext methods push answers onto one
 * queue per kind. Answer records the request, takes the front answer for its kind, and schedules a
 * zero-delay timer on the box, so the answer runs inside the box's own event loop. Every scheduled
 * lambda holds the box through a QPointer and gives up if the box is gone. Watch-list actions go
 * through PerformWatchAction with real clicks and keys, collecting misses in watchListProblems_,
 * and ReadWatchList keeps what the dialog shows before it is closed.
 */
#include "modal_answerer.h"

#include "app/qt/layout_builder.h"
#include "app/qt/watch_list_dialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace qlm::test {
namespace {

// Long enough for a queued event and the program's answer to it; the answer
// runs inside the wait, so it has ended when the wait does.
constexpr int kWatchActionSettleMs = 30;

// Clicks the centre of the row's first-column cell with the given modifiers. The row is scrolled
// into view first, so the rectangle lies inside the viewport. The click goes to the viewport
// because that is the widget that takes an item view's mouse input. A row with no item in column 0
// is skipped, and nothing is reported.
void ClickWatchRow(QTableWidget& table, int row, Qt::KeyboardModifiers modifiers) {
  QTableWidgetItem* item = table.item(row, 0);
  if (item == nullptr) return;
  table.scrollToItem(item);
  QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, table.visualItemRect(item).center());
}

// Does `action` with real input; what kept it from being done goes to `problems`.
void PerformWatchAction(QDialog& dialog, const WatchListAction& action, std::vector<std::string>& problems) {
  // Without a child named watchTable the action is dropped, and nothing is added to problems.
  auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("watchTable"));
  if (table == nullptr) return;
  // Columns fitted to their texts settle in queued events: let them, so a
  // click lands where the cell is drawn.
  QTest::qWait(kWatchActionSettleMs);
  switch (action.kind) {
    case WatchListAction::Kind::EditTarget: {
      QTableWidgetItem* cell = table->item(action.row, kWatchTargetColumn);
      if (cell == nullptr) return;
      table->scrollToItem(cell);
      QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, table->visualItemRect(cell).center());
      // The click should make the target cell current. If it did not, the miss is recorded, but
      // the edit still goes ahead on whichever cell is current.
      if (table->currentItem() != cell) {
        problems.push_back("the click meant for row " + std::to_string(action.row) + "'s target missed it");
      }
      QTest::keyClick(table, Qt::Key_F2);  // the edit key opens the cell's editor
      // The open editor: an earlier edit's may still wait for its deletion, hidden.
      QLineEdit* editor = nullptr;
      // Polls for up to 2000 ms. The last visible line edit in the viewport is taken, so a hidden
      // editor left over from an earlier edit is never chosen.
      QTest::qWaitFor(
          [&] {
            for (QLineEdit* field : table->viewport()->findChildren<QLineEdit*>()) {
              if (field->isVisible()) editor = field;
            }
            return editor != nullptr;
          },
          2000);
      if (editor == nullptr) {
        problems.push_back("no editor opened on row " + std::to_string(action.row) + "'s target");
        return;
      }
      // Ctrl+A then Backspace empties the editor, so the typed text replaces the old value instead
      // of being added to it. Return then commits the edit.
      QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(editor, Qt::Key_Backspace);
      QTest::keyClicks(editor, ToQString(action.text));
      QTest::keyClick(editor, Qt::Key_Return);
      break;
    }
    case WatchListAction::Kind::Remove: {
      if (table->rowCount() > 0) {
        // A plain click on the first row, then Ctrl+click on the others; with
        // none named the first row is clicked off again.
        ClickWatchRow(*table, action.rows.empty() ? 0 : action.rows.front(), Qt::NoModifier);
        if (action.rows.empty()) ClickWatchRow(*table, 0, Qt::ControlModifier);
        // For rows {3, 5, 7}, row 3 is clicked plainly, then rows 5 and 7 are clicked with Ctrl,
        // leaving three rows selected.
        for (std::size_t i = 1; i < action.rows.size(); ++i) ClickWatchRow(*table, action.rows[i], Qt::ControlModifier);
      }
      // The remove button is clicked whether or not any row was selected. A missing button is
      // skipped.
      if (auto* remove = dialog.findChild<QPushButton*>(QStringLiteral("watchRemove"))) {
        QTest::mouseClick(remove, Qt::LeftButton);
      }
      break;
    }
    case WatchListAction::Kind::Check:
      if (auto* check = dialog.findChild<QPushButton*>(QStringLiteral("watchCheck"))) {
        QTest::mouseClick(check, Qt::LeftButton);
      }
      break;
  }
}

// The dialog as a person sees it.
WatchListView ReadWatchList(QDialog& dialog) {
  // Each field keeps its default when its widget is not found. Rows come only from the table.
  WatchListView view;
  view.title = ToUtf8(dialog.windowTitle());
  if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("watchSummary"))) view.summary = ToUtf8(label->text());
  if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("watchStatus"))) view.status = ToUtf8(label->text());
  if (auto* button = dialog.findChild<QPushButton*>(QStringLiteral("watchCheck"))) view.checkEnabled = button->isEnabled();
  if (auto* button = dialog.findChild<QPushButton*>(QStringLiteral("watchRemove"))) view.removeEnabled = button->isEnabled();
  auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("watchTable"));
  if (table == nullptr) return view;
  // A missing cell reads as an empty string rather than stopping the read.
  auto text = [table](int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? ToUtf8(item->text()) : std::string();
  };
  for (int r = 0; r < table->rowCount(); ++r) {
    WatchListRow& row = view.rows.emplace_back();
    if (const QTableWidgetItem* name = table->item(r, 0)) {
      // The offer id and the region index come from item data under the dialog's roles, not from
      // the text the cell shows.
      row.offerId = ToUtf8(name->data(QtWatchListDialog::kOfferIdRole).toString());
    }
    if (const QTableWidgetItem* region = table->item(r, 2)) {
      row.cheapestRegionIndex = region->data(QtWatchListDialog::kRegionRole).toInt();
    }
    // Columns 0 to 8 are copied in a fixed order into the row's fields, so the field each one
    // fills depends only on its column number.
    row.name = text(r, 0);
    row.target = text(r, 1);
    row.cheapestRegion = text(r, 2);
    row.cheapestCny = text(r, 3);
    row.lowCny = text(r, 4);
    row.lowRegion = text(r, 5);
    row.lowDate = text(r, 6);
    row.lastCheck = text(r, 7);
    row.mark = text(r, 8);
  }
  return view;
}

}  // namespace

// The hook captures this, so it has to be cleared before the answerer goes away, which the
// destructor does.
ModalAnswerer::ModalAnswerer(QtToolkit& ui) : ui_(ui) {
  ui_.SetModalHook([this](const ModalRequest& request) { Answer(request); });
}

ModalAnswerer::~ModalAnswerer() { ui_.SetModalHook(nullptr); }

// Each queueing method appends to the back of its kind's queue, and Answer takes from the front.
// Answers are therefore used in the order given, and each one only once.
void ModalAnswerer::AnswerNextInputBox(std::optional<std::string> answer) { inputAnswers_.push_back(std::move(answer)); }

void ModalAnswerer::ChooseNextMenuItem(std::string item, Qt::MouseButton button) {
  menuChoices_.push_back({std::move(item), button});
}

void ModalAnswerer::AnswerNextChooser(ChooserOutcome outcome) { chooserOutcomes_.push_back(std::move(outcome)); }

void ModalAnswerer::AnswerNextSaveDialog(std::optional<std::string> path) { savePaths_.push_back(std::move(path)); }

void ModalAnswerer::ActInNextWatchList(std::vector<WatchListAction> actions) {
  watchListActions_.push_back(std::move(actions));
}

void ModalAnswerer::SetDialogInspector(std::function<void(const ModalRequest& request)> inspector) {
  inspector_ = std::move(inspector);
}

// Returns copies with widget set to null, because the recorded pointers refer to boxes that were
// closed once answered.
std::vector<ModalRequest> ModalAnswerer::Requests() const {
  std::vector<ModalRequest> requests = requests_;
  for (ModalRequest& request : requests) request.widget = nullptr;  // gone by now
  return requests;
}

// Goes through the recorded requests in order and keeps only the title and text of message boxes.
std::vector<ShownMessage> ModalAnswerer::Messages() const {
  std::vector<ShownMessage> messages;
  for (const ModalRequest& request : requests_) {
    if (request.kind == ModalRequest::Kind::Message) messages.push_back({request.title, request.text});
  }
  return messages;
}

void ModalAnswerer::Answer(const ModalRequest& request) {
  // Every request is recorded, whether or not an answer was queued for its kind.
  requests_.push_back(request);
  // The box runs its own event loop right after the hook returns; the answer
  // is queued so that it comes from inside that loop, as a person's would.
  switch (request.kind) {
    case ModalRequest::Kind::Message: {
      QPointer<QWidget> box = request.widget;
      // The box is the timer's context object, so the timer does not fire if the box is destroyed
      // first.
      QTimer::singleShot(0, box, [box] {
        if (!box) return;
        auto* buttons = box->findChild<QDialogButtonBox*>();
        // Clicks OK when the box has an OK button; otherwise the window is closed.
        if (buttons != nullptr && buttons->button(QDialogButtonBox::Ok) != nullptr) {
          buttons->button(QDialogButtonBox::Ok)->click();
        } else {
          box->close();
        }
      });
      break;
    }
    case ModalRequest::Kind::Input: {
      // With the queue empty, the answer stays nullopt and the dialog is rejected, the same as a
      // queued Cancel.
      std::optional<std::string> answer;
      if (!inputAnswers_.empty()) {
        answer = std::move(inputAnswers_.front());
        inputAnswers_.pop_front();
      }
      QPointer<QInputDialog> dialog = qobject_cast<QInputDialog*>(request.widget);
      QTimer::singleShot(0, dialog, [dialog, answer] {
        if (!dialog) return;
        auto* field = dialog->findChild<QLineEdit*>();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        // A missing field or button box also leads to a reject, rather than an accept with no text
        // typed.
        if (!answer || field == nullptr || buttons == nullptr) {
          dialog->reject();
          return;
        }
        // The field is cleared first, so any default text is replaced. The answer is then typed
        // key by key.
        field->clear();
        QTest::keyClicks(field, ToQString(*answer));
        buttons->button(QDialogButtonBox::Ok)->click();
      });
      break;
    }
    case ModalRequest::Kind::Menu: {
      std::optional<MenuChoice> choice;
      if (!menuChoices_.empty()) {
        choice = std::move(menuChoices_.front());
        menuChoices_.pop_front();
      }
      QPointer<QMenu> menu = qobject_cast<QMenu*>(request.widget);
      QTimer::singleShot(0, menu, [menu, choice] {
        if (!menu) return;
        QAction* target = nullptr;
        // The last non-separator action whose text equals the chosen item wins. With no choice
        // queued, or no match, target stays null and the menu is closed.
        for (QAction* action : menu->actions()) {
          if (choice && !action->isSeparator() && ToUtf8(action->text()) == choice->item) target = action;
        }
        if (target == nullptr) {
          menu->close();
          return;
        }
        const QPoint at = menu->actionGeometry(target).center();
        // The click goes to the centre of the action with the queued button, so the menu's own
        // mouse handling picks the item.
        QTest::mouseClick(menu, choice->button, Qt::NoModifier, at);
      });
      break;
    }
    case ModalRequest::Kind::Totals:
    case ModalRequest::Kind::Chart: {
      QPointer<QDialog> dialog = qobject_cast<QDialog*>(request.widget);
      // The inspector is copied now, so a later SetDialogInspector call does not change what this
      // box is handed.
      const auto inspector = inspector_;
      const ModalRequest shown = request;
      QTimer::singleShot(0, dialog, [dialog, inspector, shown] {
        if (!dialog) return;
        if (inspector) inspector(shown);
        // Totals and chart dialogs are only inspected, then rejected.
        dialog->reject();
      });
      break;
    }
    case ModalRequest::Kind::WatchList: {
      std::vector<WatchListAction> actions;
      if (!watchListActions_.empty()) {
        actions = std::move(watchListActions_.front());
        watchListActions_.pop_front();
      }
      QPointer<QDialog> dialog = qobject_cast<QDialog*>(request.widget);
      const auto inspector = inspector_;
      const ModalRequest shown = request;
      // Captures this for the problem list and the last view, so the answerer must still exist
      // when the timer fires.
      QTimer::singleShot(0, dialog, [this, dialog, actions, inspector, shown] {
        // The dialog is checked again before each action, because an action and the wait after it
        // handle events that could close it.
        for (const WatchListAction& action : actions) {
          if (!dialog) return;
          PerformWatchAction(*dialog, action, watchListProblems_);
          QTest::qWait(kWatchActionSettleMs);
        }
        if (!dialog) return;
        if (inspector) inspector(shown);
        // The view is read after the inspector and just before closing, so it holds the dialog's
        // final state.
        lastWatchList_ = ReadWatchList(*dialog);
        // The dialog is closed with its own close button when it has one; otherwise it is
        // rejected.
        if (auto* close = dialog->findChild<QPushButton*>(QStringLiteral("watchClose"))) {
          QTest::mouseClick(close, Qt::LeftButton);
        } else {
          dialog->reject();
        }
      });
      break;
    }
    case ModalRequest::Kind::SaveFile: {
      std::optional<std::string> path;
      if (!savePaths_.empty()) {
        path = std::move(savePaths_.front());
        savePaths_.pop_front();
      }
      QPointer<QFileDialog> dialog = qobject_cast<QFileDialog*>(request.widget);
      const auto inspector = inspector_;
      const ModalRequest shown = request;
      QTimer::singleShot(0, dialog, [dialog, path, inspector, shown] {
        if (!dialog) return;
        if (inspector) inspector(shown);
        if (!path) {
          dialog->reject();
          return;
        }
        // The path is put into the file field, then Save is clicked. If there is no Save button,
        // the dialog is accepted directly.
        dialog->selectFile(ToQString(*path));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QPushButton* save = buttons != nullptr ? buttons->button(QDialogButtonBox::Save) : nullptr;
        if (save != nullptr) {
          save->click();
        } else {
          static_cast<QDialog*>(dialog.data())->accept();
        }
      });
      break;
    }
    case ModalRequest::Kind::Chooser: {
      std::optional<ChooserOutcome> outcome;
      if (!chooserOutcomes_.empty()) {
        outcome = std::move(chooserOutcomes_.front());
        chooserOutcomes_.pop_front();
      }
      QPointer<QWidget> dialog = request.widget;
      QTimer::singleShot(0, dialog, [dialog, outcome] {
        if (!dialog) return;
        // With no outcome queued, the chooser is closed.
        if (!outcome) {
          dialog->close();
          return;
        }
        // The region is the dialog's first combo box, and the region is looked up by its shown
        // text.
        if (auto* regions = dialog->findChild<QComboBox*>()) {
          regions->setCurrentIndex(regions->findText(ToQString(outcome->regionName)));
        }
        // The first button whose caption equals language is clicked. An empty language, or no
        // matching caption, falls through to closing the dialog.
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
          if (!outcome->language.empty() && ToUtf8(button->text()) == outcome->language) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
          }
        }
        dialog->close();
      });
      break;
    }
  }
}

}  // namespace qlm::test
