#include "rates/rate_panel.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>

#include "window/toolkit.h"
#include "window/window_layout.h"
#include "support/ascii_text.h"
#include "support/ini_file.h"

namespace qlm {

namespace {

std::array<RateBoxRow, kRegionCount> BuildRateBoxTable() {
  std::array<RateBoxRow, kRegionCount> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const RegionInfo& region = RegionTable()[i];
    RateBoxRow& row = table[i];
    row.code = region.currencyCode;
    row.labelText = region.rateLabel;
    row.editBox = region.rateBox;
    if (const ControlLayout* box = FindMainWindowControl(region.rateBox)) {
      row.boxLeft = box->left;
      row.boxTop = box->top;
      row.boxWidth = box->width;
      row.boxHeight = box->height;
    }
    // The labels are named by their place on the form, not by their region,
    // so the layout's label of the group that carries the region's text is it.
    for (const ControlLayout& control : MainWindowLayout()) {
      if (control.kind == ControlKind::Label && control.parent == kRateGroup && control.text == region.rateLabel) {
        row.label = control.name;
        row.labelLeft = control.left;
        row.labelTop = control.top;
        break;
      }
    }
  }
  return table;
}

// What a profile file can hold of a box's text: one line, no zero byte. The
// profile functions take C strings, so a zero byte ends the value; a line
// break would start a new key, so it becomes a blank.
std::string StorableValue(std::string_view text) {
  std::string value(TextBeforeZeroByte(text));
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return value;
}

}  // namespace

const std::array<RateBoxRow, kRegionCount>& RateBoxTable() {
  static const std::array<RateBoxRow, kRegionCount> table = BuildRateBoxTable();
  return table;
}

CivilDate LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string FormatRateDate(const CivilDate& date) {
  return std::to_string(date.year) + "/" + std::to_string(date.month) + "/" + std::to_string(date.day);
}

bool WriteRates(const std::filesystem::path& settingsFile, const std::array<std::string, kRegionCount>& texts,
                const std::array<bool, kRegionCount>& which, const CivilDate& today) {
  if (std::find(which.begin(), which.end(), true) == which.end()) return true;
  IniFile settings;
  if (!settings.Load(settingsFile)) return false;  // the file exists but cannot be read
  for (std::size_t k = 0; k < which.size(); ++k) {
    if (which[k]) settings.Write(kRateSection, RateBoxTable()[k].code, StorableValue(texts[k]));
  }
  settings.Write(kRateSection, kRateTimeKey, FormatRateDate(today));
  return settings.Save(settingsFile);
}

RatePanel::RatePanel(Toolkit& toolkit, std::filesystem::path settingsFile, DateSource today)
    : toolkit_(toolkit), settingsFile_(std::move(settingsFile)), today_(std::move(today)) {
  if (!today_) today_ = LocalToday;
}

void RatePanel::LoadRateBox(std::string_view code, std::string_view editBox) {
  toolkit_.SetText(editBox, ReadProfileString(settingsFile_, kRateSection, code, ""));
}

std::array<std::string, kRegionCount> ReadRateTexts(const std::filesystem::path& settingsFile) {
  // One reading for all 24 keys; an unreadable file reads as an empty one.
  IniFile settings;
  if (!settings.Load(settingsFile)) settings = IniFile();
  std::array<std::string, kRegionCount> texts;
  for (std::size_t k = 0; k < texts.size(); ++k) texts[k] = settings.Read(kRateSection, RateBoxTable()[k].code, "");
  return texts;
}

void RatePanel::LoadRates() {
  const std::array<std::string, kRegionCount> texts = ReadRateTexts(settingsFile_);
  for (std::size_t k = 0; k < texts.size(); ++k) toolkit_.SetText(RateBoxTable()[k].editBox, texts[k]);
  ShowRateTime();
}

bool RatePanel::WriteRateSetting(std::string_view key, std::string_view value) {
  return WriteProfileString(settingsFile_, kRateSection, key, value);
}

bool RatePanel::SaveRates() {
  std::array<bool, kRegionCount> all{};
  all.fill(true);
  return SaveRates(all);
}

bool RatePanel::SaveRates(const std::array<bool, kRegionCount>& fetched) {
  std::array<std::string, kRegionCount> texts;
  for (std::size_t k = 0; k < fetched.size(); ++k) {
    if (fetched[k]) texts[k] = toolkit_.Text(RateBoxTable()[k].editBox);
  }
  const bool saved = WriteRates(settingsFile_, texts, fetched, today_());
  ShowRateTime();
  return saved;
}

void RatePanel::ShowRateTime() {
  const std::string time = ReadProfileString(settingsFile_, kRateSection, kRateTimeKey, kNoRateTime);
  toolkit_.SetText(kRateGroup, std::string(kRateTimeCaption) + time);
}

}  // namespace qlm
