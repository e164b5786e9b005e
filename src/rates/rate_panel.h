#pragma once
// The rate panel "分组框2": 24 edit boxes, one per region in region order, each
// holding how many units of the region's currency one yuan buys, backed by
// section "EX" of the settings file "QLM.ini" in the data folder. The boxes are
// the only store of the rates; nothing here validates what a box holds.
//
// The file is read afresh by every operation and never kept open. SaveRates
// writes the 24 rates and the date in one atomic replacement of the file, so a
// crash or a full disk leaves either the old file or the complete new one.
//
// Threads: LoadRates runs on the catalogue worker and SaveRates on the rate
// fetch worker; both talk to the window only through the toolkit. Two saves
// must not run at once (the rate fetch disables its controls for that).
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "state/endpoint_settings.h"
#include "support/region_table.h"

namespace qlm {

class Toolkit;

inline constexpr std::string_view kRateSection = "EX";
inline constexpr std::string_view kRateTimeKey = "Time";
// Shown after the caption when the file names no date.
inline constexpr std::string_view kNoRateTime = "无";
// The caption of "分组框2" before the date of the last fetch.
inline constexpr std::string_view kRateTimeCaption = "汇率设置 - 1人民币 - 本地汇率最后更新时间: ";

// One rate box: the currency (also its key in section "EX"), the label in
// front of the box with its text, the box, and their places inside
// "分组框2". Names and places come from the window layout.
struct RateBoxRow {
  std::string_view code;
  std::string_view label;
  std::string_view labelText;
  std::string_view editBox;
  int labelLeft = 0, labelTop = 0;
  int boxLeft = 0, boxTop = 0, boxWidth = 0, boxHeight = 0;
};

// The 24 rows in region order, built once from the region table and the
// main window's layout.
const std::array<RateBoxRow, kRegionCount>& RateBoxTable();

// A calendar date in the local time zone.
struct CivilDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Where SaveRates takes "today" from; tests hand in a fixed date.
using DateSource = std::function<CivilDate()>;

// Today's date on the machine's clock, in the local time zone.
CivilDate LocalToday();

// Year, month and day as plain decimal integers joined by "/" (2020/8/5).
std::string FormatRateDate(const CivilDate& date);

// The rate texts of section "EX" of `settingsFile`, region order; "" for a
// currency without one (and for all when the file cannot be read).
std::array<std::string, kRegionCount> ReadRateTexts(const std::filesystem::path& settingsFile);

// Writes texts[k] under the code of each currency k whose `which[k]` is
// true, then "Time" as `today`, into section "EX" of `settingsFile`, in one
// replacement of the file; every other key keeps what the file held. With no
// currency chosen the file is not touched. A text the file cannot hold (a
// line break) is written with its line breaks as blanks, and it ends at a
// zero byte. Answers whether the file holds what was asked for (true when
// nothing was).
bool WriteRates(const std::filesystem::path& settingsFile, const std::array<std::string, kRegionCount>& texts,
                const std::array<bool, kRegionCount>& which, const CivilDate& today);

class RatePanel {
 public:
  // `settingsFile` is the full path of "QLM.ini"; `today` defaults to LocalToday.
  RatePanel(Toolkit& toolkit, std::filesystem::path settingsFile, DateSource today = {});

  // Sets the text of `editBox` to the value of `code` in section "EX", "" when
  // the file, the section or the key is missing.
  void LoadRateBox(std::string_view code, std::string_view editBox);

  // Fills the 24 boxes in table order from one reading of the file, then
  // ShowRateTime.
  void LoadRates();

  // Writes one key of section "EX". False when the file could not be written
  // or the pair cannot be held by it (a line break in the value); callers of
  // the rate fetch ignore the result, as the file is best effort.
  bool WriteRateSetting(std::string_view key, std::string_view value);

  // Writes the text of each of the 24 boxes under its code, in table order,
  // then "Time" as today's date; all in one replacement of the file. Then
  // ShowRateTime, which reads the date back, so the caption shows what the
  // file holds. Answers whether the file was written. A box text the file
  // cannot hold (a line break) is written with the line breaks replaced by
  // blanks rather than dropping the whole save.
  bool SaveRates();

  // What a fetch saves: the text of each box whose entry in `fetched` is
  // true, under its code, then "Time" as today's date, in one replacement
  // of the file; every other key keeps what the file held, so a currency
  // whose page could not be had keeps its last rate. With no box fetched the
  // file is not touched (its date stays the date of the rates it holds).
  // Then ShowRateTime. Answers whether the file holds what was asked for
  // (true when nothing was).
  bool SaveRates(const std::array<bool, kRegionCount>& fetched);

  // Sets the caption of "分组框2" to kRateTimeCaption followed by "Time" of
  // section "EX", or by "无" when it is missing.
  void ShowRateTime();

  const std::filesystem::path& SettingsFile() const { return settingsFile_; }

 private:
  Toolkit& toolkit_;
  std::filesystem::path settingsFile_;
  DateSource today_;
};

}  // namespace qlm
