#pragma once
// The region chooser: a small modal window, always on top, that asks for the
// language of the game names ("繁中" or "英文") and the store region whose
// catalogue is loaded. Built from RegionChooserLayout() (window_layout.h).
//
// What it gives: a button sets the language of its caption and the region
// selected at that moment, then closes the chooser; closing it any other way
// (its close box, Escape) leaves the language empty. Either way the region is
// read once more as the chooser goes away, so the outcome always holds the
// region shown last.
#include "window/toolkit.h"

#include <QDialog>

#include <functional>

class QComboBox;

namespace qlm {

inline constexpr std::string_view kChooseTraditionalChinese = "繁中";
inline constexpr std::string_view kChooseEnglish = "英文";

class RegionChooser final : public QDialog {
  Q_OBJECT

 public:
  // Without a parent, as the chooser stands before the main window is shown.
  explicit RegionChooser(QWidget* parent = nullptr);
  ~RegionChooser() override;

  const ChooserOutcome& Outcome() const { return outcome_; }

  // Every way out of the chooser passes here (buttons, close box, Escape).
  void done(int result) override;

 private:
  void Choose(std::string_view language);

  QComboBox* regions_ = nullptr;
  ChooserOutcome outcome_;
};

// Runs a chooser modally and returns its outcome. `beforeRun` is called with
// the chooser right before it runs (a test answers it from there by queueing
// clicks); it may be empty.
ChooserOutcome RunRegionChooserDialog(const std::function<void(RegionChooser&)>& beforeRun = {});

}  // namespace qlm
