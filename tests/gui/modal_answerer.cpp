#include "modal_answerer.h"

#include "app/qt/layout_builder.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace qlm::test {

ModalAnswerer::ModalAnswerer(QtToolkit& ui) : ui_(ui) {
  ui_.SetModalHook([this](const ModalRequest& request) { Answer(request); });
}

ModalAnswerer::~ModalAnswerer() { ui_.SetModalHook(nullptr); }

void ModalAnswerer::AnswerNextInputBox(std::optional<std::string> answer) { inputAnswers_.push_back(std::move(answer)); }

void ModalAnswerer::ChooseNextMenuItem(std::string item, Qt::MouseButton button) {
  menuChoices_.push_back({std::move(item), button});
}

void ModalAnswerer::AnswerNextChooser(ChooserOutcome outcome) { chooserOutcomes_.push_back(std::move(outcome)); }

void ModalAnswerer::AnswerNextSaveDialog(std::optional<std::string> path) { savePaths_.push_back(std::move(path)); }

void ModalAnswerer::SetDialogInspector(std::function<void(const ModalRequest& request)> inspector) {
  inspector_ = std::move(inspector);
}

std::vector<ModalRequest> ModalAnswerer::Requests() const {
  std::vector<ModalRequest> requests = requests_;
  for (ModalRequest& request : requests) request.widget = nullptr;  // gone by now
  return requests;
}

std::vector<ShownMessage> ModalAnswerer::Messages() const {
  std::vector<ShownMessage> messages;
  for (const ModalRequest& request : requests_) {
    if (request.kind == ModalRequest::Kind::Message) messages.push_back({request.title, request.text});
  }
  return messages;
}

void ModalAnswerer::Answer(const ModalRequest& request) {
  requests_.push_back(request);
  // The box runs its own event loop right after the hook returns; the answer
  // is queued so that it comes from inside that loop, as a person's would.
  switch (request.kind) {
    case ModalRequest::Kind::Message: {
      QPointer<QWidget> box = request.widget;
      QTimer::singleShot(0, box, [box] {
        if (!box) return;
        auto* buttons = box->findChild<QDialogButtonBox*>();
        if (buttons != nullptr && buttons->button(QDialogButtonBox::Ok) != nullptr) {
          buttons->button(QDialogButtonBox::Ok)->click();
        } else {
          box->close();
        }
      });
      break;
    }
    case ModalRequest::Kind::Input: {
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
        if (!answer || field == nullptr || buttons == nullptr) {
          dialog->reject();
          return;
        }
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
        for (QAction* action : menu->actions()) {
          if (choice && !action->isSeparator() && ToUtf8(action->text()) == choice->item) target = action;
        }
        if (target == nullptr) {
          menu->close();
          return;
        }
        const QPoint at = menu->actionGeometry(target).center();
        QTest::mouseClick(menu, choice->button, Qt::NoModifier, at);
      });
      break;
    }
    case ModalRequest::Kind::Totals:
    case ModalRequest::Kind::Chart: {
      QPointer<QDialog> dialog = qobject_cast<QDialog*>(request.widget);
      const auto inspector = inspector_;
      const ModalRequest shown = request;
      QTimer::singleShot(0, dialog, [dialog, inspector, shown] {
        if (!dialog) return;
        if (inspector) inspector(shown);
        dialog->reject();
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
        if (!outcome) {
          dialog->close();
          return;
        }
        if (auto* regions = dialog->findChild<QComboBox*>()) {
          regions->setCurrentIndex(regions->findText(ToQString(outcome->regionName)));
        }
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
