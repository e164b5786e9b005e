#pragma once
// Answers the modal boxes of a QtToolkit the way a person would, so that no
// test ever waits on one (KeePassXC's setNextAnswer, for every kind of box).
// Answers are queued per kind and used in order; a box with no answer queued
// is dismissed: a message box with OK, an input box and a menu by closing,
// the region chooser by its close box.
//
// Each answer is given with real input where it matters: menu items are
// clicked with the mouse, chooser buttons clicked, text typed into the field.
// Everything runs on the user-interface thread (the toolkit calls the hook
// there); the recorded boxes may be read from the test's thread, which is
// the same.
#include "app/qt/qt_toolkit.h"

#include <Qt>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qlm::test {

class ModalAnswerer {
 public:
  // Installs itself as `ui`'s modal hook; `ui` must not outlive it.
  explicit ModalAnswerer(QtToolkit& ui);
  ~ModalAnswerer();
  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  // With a text: typed, then OK. nullopt: Cancel.
  void AnswerNextInputBox(std::optional<std::string> answer);
  // The item is clicked with `button`; a text that is no item closes the menu.
  void ChooseNextMenuItem(std::string item, Qt::MouseButton button = Qt::LeftButton);
  // The region is selected, then the button captioned `language` is clicked;
  // an empty language closes the chooser instead.
  void AnswerNextChooser(ChooserOutcome outcome);

  // With a path: chosen in the save dialog, then accepted. nullopt: Cancel.
  void AnswerNextSaveDialog(std::optional<std::string> path);
  // Called with each totals, chart or save dialog once it is shown, before
  // it is answered (to look at it, grab a picture).
  void SetDialogInspector(std::function<void(const ModalRequest& request)> inspector);

  // Every box shown so far, in order, as the program asked for it.
  std::vector<ModalRequest> Requests() const;
  // The message boxes among them.
  std::vector<ShownMessage> Messages() const;

 private:
  struct MenuChoice {
    std::string item;
    Qt::MouseButton button;
  };
  void Answer(const ModalRequest& request);

  QtToolkit& ui_;
  std::vector<ModalRequest> requests_;
  std::deque<std::optional<std::string>> inputAnswers_;
  std::deque<MenuChoice> menuChoices_;
  std::deque<ChooserOutcome> chooserOutcomes_;
  std::deque<std::optional<std::string>> savePaths_;
  std::function<void(const ModalRequest& request)> inspector_;
};

}  // namespace qlm::test
