/*
 * Each Toolkit method is overridden to pass its arguments unchanged to the toolkit held in inner_
 * and to return that toolkit's answer. The wrapper keeps no state of its own. A derived class that
 * overrides one method can call ForwardingToolkit's version to still reach the inner toolkit.
 */
#pragma once
// A toolkit that hands every call to another one. Derive from it to watch a
// few calls (a test's log of what the program did to the window, qlm's
// progress of a rate fetch) while the inner toolkit does the work.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "window/toolkit.h"

namespace qlm {

class ForwardingToolkit : public Toolkit {
 public:
  // Only a reference is stored, so the wrapper does not own the inner toolkit, and the inner
  // toolkit must outlive the wrapper.
  explicit ForwardingToolkit(Toolkit& inner) : inner_(inner) {}

  // Returns the inner toolkit's own list, so calls made on that list never pass through this
  // wrapper or a class derived from it.
  GameList& List() override { return inner_.List(); }
  std::string Text(std::string_view name) const override { return inner_.Text(name); }
  void SetText(std::string_view name, std::string_view text) override { inner_.SetText(name, text); }
  bool IsEnabled(std::string_view name) const override { return inner_.IsEnabled(name); }
  void SetEnabled(std::string_view name, bool enabled) override { inner_.SetEnabled(name, enabled); }
  bool IsAlwaysOnTop(std::string_view name) const override { return inner_.IsAlwaysOnTop(name); }
  void SetAlwaysOnTop(std::string_view name, bool onTop) override { inner_.SetAlwaysOnTop(name, onTop); }
  Rgb TextColour(std::string_view name) const override { return inner_.TextColour(name); }
  void SetTextColour(std::string_view name, Rgb colour) override { inner_.SetTextColour(name, colour); }
  std::string ToolTip(std::string_view name) const override { return inner_.ToolTip(name); }
  void SetToolTip(std::string_view name, std::string_view text) override { inner_.SetToolTip(name, text); }
  int SelectedIndex(std::string_view name) const override { return inner_.SelectedIndex(name); }
  void SetSelectedIndex(std::string_view name, int index) override { inner_.SetSelectedIndex(name, index); }
  int ItemCount(std::string_view name) const override { return inner_.ItemCount(name); }
  std::string ItemText(std::string_view name, int index) const override { return inner_.ItemText(name, index); }
  bool IsChecked(std::string_view name) const override { return inner_.IsChecked(name); }
  void SetChecked(std::string_view name, bool checked) override { inner_.SetChecked(name, checked); }
  void SetFocus(std::string_view name) override { inner_.SetFocus(name); }
  std::string FocusedControl() const override { return inner_.FocusedControl(); }
  void ShowMessage(std::string_view text, std::string_view title) override { inner_.ShowMessage(text, title); }
  std::optional<std::string> AskText(std::string_view prompt, std::string_view title) override {
    return inner_.AskText(prompt, title);
  }
  std::string ShowPopupMenu(std::string_view menu) override { return inner_.ShowPopupMenu(menu); }
  ChooserOutcome RunRegionChooser() override { return inner_.RunRegionChooser(); }
  void ShowTotals(const TotalsView& view) override { inner_.ShowTotals(view); }
  void ShowPriceChart(const PriceChartView& view) override { inner_.ShowPriceChart(view); }
  void ShowWatchList(const WatchListView& view) override { inner_.ShowWatchList(view); }
  void UpdateWatchList(const WatchListView& view) override { inner_.UpdateWatchList(view); }
  std::optional<std::string> AskSaveFilePath(const SaveFileRequest& request) override {
    return inner_.AskSaveFilePath(request);
  }
  void OpenAddress(std::string_view url) override { inner_.OpenAddress(url); }
  bool IsCancelShown() const override { return inner_.IsCancelShown(); }
  void SetCancelShown(bool shown) override { inner_.SetCancelShown(shown); }
  // The handler is moved into the inner toolkit and the wrapper keeps no copy of it. Any event the
  // inner toolkit raises therefore reaches the handler without running code of this class.
  void SetEventHandler(EventHandler handler) override { inner_.SetEventHandler(std::move(handler)); }
  void Wait(int ms) override { inner_.Wait(ms); }
  void ProcessPendingEvents() override { inner_.ProcessPendingEvents(); }
  // Forwarded like every other call. Whether the process really ends is decided by the inner
  // toolkit.
  void EndProcess(int exitCode) override { inner_.EndProcess(exitCode); }

 private:
  // A reference member makes the wrapper impossible to copy-assign and ties it to a single inner
  // toolkit for its whole life.
  Toolkit& inner_;
};

}  // namespace qlm
