/*
 * Builds the chooser's controls from its layout and connects each language button to Choose, which
 * records the language and region and then accepts. Every exit passes through done, which reads
 * the region again. RunRegionChooserDialog runs one chooser on the stack and returns its outcome.
 */
#include "app/qt/region_chooser.h"

#include "app/qt/layout_builder.h"
#include "window/window_layout.h"

#include <QComboBox>
#include <QPushButton>

namespace qlm {

namespace {

// The two buttons and the language each chooses.
struct LanguageButton {
  std::string_view name;
  std::string_view language;
};
// Buttons are found by these layout names; a name with no button is skipped, so that language
// cannot be chosen.
constexpr LanguageButton kLanguageButtons[] = {{"按钮1", kChooseTraditionalChinese}, {"按钮2", kChooseEnglish}};
constexpr std::string_view kRegionList = "组合框1";

}  // namespace

RegionChooser::RegionChooser(QWidget* parent) : QDialog(parent) {
  BuildLayout(*this, RegionChooserLayout());
  // A fixed little window: the layout places every control exactly.
  setFixedSize(size());
  setModal(true);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setSizeGripEnabled(false);

  // Stays null when the layout has no such box; the region is then empty.
  regions_ = findChild<QComboBox*>(ToQString(kRegionList));
  for (const LanguageButton& entry : kLanguageButtons) {
    auto* button = findChild<QPushButton*>(ToQString(entry.name));
    if (button == nullptr) continue;
    // Enter must not pick a language by itself: the choice is the user's.
    button->setAutoDefault(false);
    button->setDefault(false);
    connect(button, &QPushButton::clicked, this, [this, language = entry.language] { Choose(language); });
  }
}

RegionChooser::~RegionChooser() = default;

void RegionChooser::Choose(std::string_view language) {
  outcome_.language = std::string(language);
  outcome_.regionName = regions_ != nullptr ? ControlText(*regions_) : std::string();
  accept();
}

void RegionChooser::done(int result) {
  outcome_.regionName = regions_ != nullptr ? ControlText(*regions_) : std::string();
  QDialog::done(result);
}

ChooserOutcome RunRegionChooserDialog(const std::function<void(RegionChooser&)>& beforeRun) {
  RegionChooser chooser;
  if (beforeRun) beforeRun(chooser);
  // The result code is ignored: an empty language marks a chooser closed without a choice.
  chooser.exec();
  return chooser.Outcome();
}

}  // namespace qlm
