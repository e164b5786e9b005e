#pragma once
// A main window built from the window layout with the Qt toolkit over it, its
// modal boxes answered by a ModalAnswerer and its end-process requests
// recorded instead of carried out. Shared by the GUI tests.
#include "app/qt/qt_toolkit.h"
#include "modal_answerer.h"
#include "toolkit_contract_tests.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qlm::test {

class QtWindowHarness final : public ToolkitHarness {
 public:
  // Builds the main window from MainWindowLayout() and shows it (offscreen).
  QtWindowHarness();
  ~QtWindowHarness() override;

  Toolkit& Ui() override { return *ui_; }
  // The worker runs on a std::thread while this thread runs an event loop,
  // so the worker's calls are carried out; returns when the worker has ended.
  void RunOnWorker(std::function<void()> work) override;
  void AnswerNextInputBox(std::optional<std::string> answer) override { answerer_->AnswerNextInputBox(std::move(answer)); }
  void ChooseNextMenuItem(std::string item) override { answerer_->ChooseNextMenuItem(std::move(item)); }
  void AnswerNextChooser(ChooserOutcome outcome) override { answerer_->AnswerNextChooser(std::move(outcome)); }
  void AnswerNextSaveDialog(std::optional<std::string> path) override {
    answerer_->AnswerNextSaveDialog(std::move(path));
  }
  void ActInNextWatchList(std::vector<WatchListAction> actions) override {
    answerer_->ActInNextWatchList(std::move(actions));
  }
  std::optional<WatchListView> LastWatchListShown() override { return answerer_->LastWatchListShown(); }
  std::vector<ShownMessage> ShownMessages() override { return answerer_->Messages(); }
  std::vector<int> EndRequests() override;
  void ClickButton(std::string_view name) override;
  void ClickRow(int row) override;
  void RightClickList() override;
  void PressKey(std::string_view editBox, int key) override;
  void CloseDropDown(std::string_view name, int index) override;
  // A real mouse click on the visible cancel button, and a real Esc key on
  // the focus widget (the window when none has the focus).
  void ClickCancel() override;
  void PressEscape() override;
  // Qt::ForegroundRole, Qt::ToolTipRole and the TrendRole of the list's
  // model. An unmarked cell's tooltip is its text, which counts as none here.
  CellHint HintOf(int row, int column) override;

  QWidget& Window() { return *window_; }
  QtToolkit& QtUi() { return *ui_; }
  ModalAnswerer& Answerer() { return *answerer_; }

 private:
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<QtToolkit> ui_;
  std::unique_ptr<ModalAnswerer> answerer_;
  std::mutex endMutex_;
  std::vector<int> endRequests_;
};

}  // namespace qlm::test
