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
#include "window/memory_toolkit.h"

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
  // What is done in the next watch-list dialog, with real clicks and keys,
  // each waited for; then it is closed with its own "关闭" button.
  void ActInNextWatchList(std::vector<WatchListAction> actions);
  // What the last watch-list dialog showed when it was closed.
  std::optional<WatchListView> LastWatchListShown() const { return lastWatchList_; }
  // Actions that could not be done as asked (a click that missed its cell).
  std::vector<std::string> WatchListProblems() const { return watchListProblems_; }
  // Called with each totals, chart, watch-list or save dialog once it is shown, before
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
  std::deque<std::vector<WatchListAction>> watchListActions_;
  std::optional<WatchListView> lastWatchList_;
  std::vector<std::string> watchListProblems_;
  std::function<void(const ModalRequest& request)> inspector_;
};

}  // namespace qlm::test
