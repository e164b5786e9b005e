/*
 * Builds the chart view of one game's prices and fits a time axis with round local ticks for its
 * history lines. BuildPriceChartView converts the stored prices with the given rates and makes a
 * bar for each region whose price counts, sorted by yuan. It also groups history observations into
 * one line per region, falling back to the current prices when there is no history.
 * FitChartTimeAxis tries TimeSteps smallest first, laying ticks with FloorToStep and NextStep. It
 * keeps the first step that reaches the axis' end within kMostTimeTicks ticks, labelled with
 * strftime in local time.
 */
#include "reports/price_chart.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <map>

#include "prices/cny_text.h"
#include "prices/price_values.h"
#include "support/number_text.h"
#include "support/region_table.h"

namespace qlm {
namespace {

// Only region indices taken from bars or from RegionOfCountry's nonzero results are passed here.
std::string ColumnTitleOf(int regionIndex) { return std::string(RegionByIndex(regionIndex)->columnTitle); }

// The region of a country code, 0 for none.
int RegionOfCountry(std::string_view countryCode) {
  const RegionInfo* region = RegionByCountry(countryCode);
  return region != nullptr ? region->index : 0;
}

// An observation's amount when it is a price that counts, as
// RegionPrice::Counts decides for the current prices.
std::optional<double> ObservedAmount(const PriceObservation& observation) {
  if (observation.priceText.empty()) return std::nullopt;
  // An empty yuan text, "0" or the no-rate text means the price was not converted, so the
  // observation gives no point.
  if (observation.cnyText.empty() || observation.cnyText == "0" || observation.cnyText == kNoRateText) return std::nullopt;
  const double value = TextToNumber(observation.cnyText);
  if (!IsUsableAmount(value)) return std::nullopt;  // kept before such amounts gave no yuan
  return value;
}

// One colour per region, in region order; strong hues first, so that the
// three cheapest lines ticked when the dialog opens are rarely pale.
constexpr std::array<Rgb, kRegionCount> kRegionLineColours = {{
    {31, 119, 180},  {214, 39, 40},   {44, 160, 44},   {255, 127, 14},  {148, 103, 189}, {140, 86, 75},
    {227, 119, 194}, {23, 190, 207},  {188, 189, 34},  {127, 127, 127}, {0, 0, 128},     {255, 20, 147},
    {0, 100, 0},     {184, 134, 11},  {75, 0, 130},    {0, 206, 209},   {139, 0, 0},     {218, 165, 32},
    {70, 130, 180},  {154, 205, 50},  {255, 69, 0},    {47, 79, 79},    {218, 112, 214}, {160, 82, 45},
}};

// A tick step of the time axis: a count of one unit of the calendar.
enum class TimeUnit { Second, Minute, Hour, Day, Week, Month, Year };
struct TimeStep {
  TimeUnit unit;
  int count;
};

constexpr std::int64_t kDaySeconds = 24 * 3600;

std::int64_t UnitSeconds(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Second:
      return 1;
    case TimeUnit::Minute:
      return 60;
    case TimeUnit::Hour:
      return 3600;
    case TimeUnit::Day:
      return kDaySeconds;
    case TimeUnit::Week:
      return 7 * kDaySeconds;
    case TimeUnit::Month:
      // Month and year lengths are nominal: they feed only stepSeconds, while NextStep moves
      // months and years by the calendar.
      return 30 * kDaySeconds;
    case TimeUnit::Year:
      return 365 * kDaySeconds;
  }
  return 1;
}

// The steps tried, smallest first; years go on by 1, 2, 5 times powers of ten.
std::vector<TimeStep> TimeSteps() {
  std::vector<TimeStep> steps = {
      {TimeUnit::Second, 1}, {TimeUnit::Second, 2},  {TimeUnit::Second, 5},  {TimeUnit::Second, 10},
      {TimeUnit::Second, 15}, {TimeUnit::Second, 30}, {TimeUnit::Minute, 1},  {TimeUnit::Minute, 2},
      {TimeUnit::Minute, 5},  {TimeUnit::Minute, 10}, {TimeUnit::Minute, 15}, {TimeUnit::Minute, 30},
      {TimeUnit::Hour, 1},    {TimeUnit::Hour, 2},    {TimeUnit::Hour, 3},    {TimeUnit::Hour, 6},
      {TimeUnit::Hour, 12},   {TimeUnit::Day, 1},     {TimeUnit::Day, 2},     {TimeUnit::Week, 1},
      {TimeUnit::Month, 1},   {TimeUnit::Month, 2},   {TimeUnit::Month, 3},   {TimeUnit::Month, 6},
  };
  // power runs 1, 10, 100 and 1000, so year steps go 1, 2, 5 up to 5000.
  for (int power = 1; power <= 1000; power *= 10) {
    for (int factor : {1, 2, 5}) steps.push_back({TimeUnit::Year, factor * power});
  }
  return steps;
}

std::tm LocalParts(std::int64_t timeUtc) {
  const auto seconds = static_cast<std::time_t>(timeUtc);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return parts;
}

// Local parts back to a time; the clock's daylight saving as it falls there.
std::int64_t FromLocalParts(std::tm parts) {
  // With -1, mktime works out whether daylight saving applies at that local time instead of
  // keeping the flag the parts came with.
  parts.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&parts));
}

// Days since 1970-01-01 of a local date, and back.
std::int64_t DayNumber(const std::tm& parts) {
  std::tm date{};
  date.tm_year = parts.tm_year;
  date.tm_mon = parts.tm_mon;
  date.tm_mday = parts.tm_mday;
  const std::int64_t seconds = static_cast<std::int64_t>(timegm(&date));
  // timegm reads the date as UTC midnight, so the day number ignores the local offset. The second
  // branch floors dates before 1970: 1969-12-31 gives -86400 seconds and day -1.
  return seconds >= 0 ? seconds / kDaySeconds : (seconds - kDaySeconds + 1) / kDaySeconds;
}
std::tm LocalMidnightOfDay(std::int64_t day) {
  const auto seconds = static_cast<std::time_t>(day * kDaySeconds);
  std::tm parts{};
  // gmtime_r recovers the calendar date of the day number; FromLocalParts then reads those parts
  // as local midnight of that date.
  gmtime_r(&seconds, &parts);
  parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
  return parts;
}

// Rounds toward negative infinity: FloorDiv(-1, 7) is -1, where plain division gives 0.
std::int64_t FloorDiv(std::int64_t value, std::int64_t by) { return value >= 0 ? value / by : -((-value + by - 1) / by); }

// The last round time of `step` at or before `timeUtc`, in local time.
std::int64_t FloorToStep(std::int64_t timeUtc, TimeStep step) {
  std::tm parts = LocalParts(timeUtc);
  switch (step.unit) {
    case TimeUnit::Second:
      // Example: 10:31:47 with a 15-second step floors to 10:31:45.
      parts.tm_sec = parts.tm_sec / step.count * step.count;
      break;
    case TimeUnit::Minute:
      parts.tm_sec = 0;
      parts.tm_min = parts.tm_min / step.count * step.count;
      break;
    case TimeUnit::Hour:
      parts.tm_sec = parts.tm_min = 0;
      parts.tm_hour = parts.tm_hour / step.count * step.count;
      break;
    case TimeUnit::Day:
      // With two-day steps, days 20434 and 20435 both floor to 20434, so ticks fall on even day
      // numbers.
      return FromLocalParts(LocalMidnightOfDay(FloorDiv(DayNumber(parts), step.count) * step.count));
    case TimeUnit::Week: {
      // Weeks begin on Monday; day 4 (1970-01-05) was one.
      const std::int64_t day = DayNumber(parts) - 4;
      return FromLocalParts(LocalMidnightOfDay(FloorDiv(day, 7) * 7 + 4));
    }
    case TimeUnit::Month: {
      // Months count from January 1900, so a three-month step lands on January, April, July and
      // October.
      const int month = (parts.tm_year * 12 + parts.tm_mon) / step.count * step.count;
      parts = std::tm{};
      parts.tm_year = month / 12;
      parts.tm_mon = month % 12;
      parts.tm_mday = 1;
      break;
    }
    case TimeUnit::Year: {
      // Example: 2026 with a five-year step floors to 2025.
      const int year = (parts.tm_year + 1900) / step.count * step.count;
      parts = std::tm{};
      parts.tm_year = year - 1900;
      parts.tm_mday = 1;
      break;
    }
  }
  return FromLocalParts(parts);
}

// The round time one step after the round time `timeUtc`.
std::int64_t NextStep(std::int64_t timeUtc, TimeStep step) {
  std::tm parts = LocalParts(timeUtc);
  switch (step.unit) {
    case TimeUnit::Second:
    case TimeUnit::Minute:
    case TimeUnit::Hour:
      // Counted in real seconds, so an hour that a clock change repeats is no tick twice.
      return timeUtc + step.count * UnitSeconds(step.unit);
    case TimeUnit::Day:
    case TimeUnit::Week:
      // Days and weeks advance by day number and return to local midnight, so a day with a clock
      // change still ends on midnight.
      return FromLocalParts(LocalMidnightOfDay(DayNumber(parts) + step.count * (step.unit == TimeUnit::Week ? 7 : 1)));
    case TimeUnit::Month:
      // mktime carries a month past December into the next year: tm_mon 11 plus 2 becomes
      // February.
      parts.tm_mon += step.count;
      break;
    case TimeUnit::Year:
      parts.tm_year += step.count;
      break;
  }
  return FromLocalParts(parts);
}

std::string LocalText(std::int64_t timeUtc, const char* pattern) {
  const std::tm parts = LocalParts(timeUtc);
  char text[64];
  // strftime returns 0 when the text does not fit in 64 bytes, giving an empty label.
  const std::size_t length = std::strftime(text, sizeof text, pattern, &parts);
  return std::string(text, length);
}

// The pattern of the ticks' labels: what the step needs, and the day or the
// year where the axis spans more than one.
const char* LabelPattern(TimeStep step, std::int64_t first, std::int64_t last) {
  // Compared as formatted local dates, so the test follows local midnight, not UTC.
  const bool oneDay = LocalText(first, "%Y-%m-%d") == LocalText(last, "%Y-%m-%d");
  const bool oneYear = LocalText(first, "%Y") == LocalText(last, "%Y");
  switch (step.unit) {
    case TimeUnit::Second:
      return oneDay ? "%H:%M:%S" : "%m-%d %H:%M:%S";
    case TimeUnit::Minute:
    case TimeUnit::Hour:
      return oneDay ? "%H:%M" : "%m-%d %H:%M";
    case TimeUnit::Day:
    case TimeUnit::Week:
      return oneYear ? "%m-%d" : "%Y-%m-%d";
    case TimeUnit::Month:
      return "%Y-%m";
    case TimeUnit::Year:
      break;
  }
  return "%Y";
}

}  // namespace

ChartTimeAxis FitChartTimeAxis(std::int64_t earliest, std::int64_t latest) {
  if (latest < earliest) std::swap(earliest, latest);
  // Room on either side, so no point sits on the axis' ends; a single time
  // gets a few minutes around it.
  constexpr std::int64_t kRoomAroundOneTime = 5 * 60;
  // Example: a 2160-second span gets 108 seconds of room on each side; any span under 40 seconds
  // still gets one second.
  const std::int64_t room = latest == earliest ? kRoomAroundOneTime : std::max<std::int64_t>(1, (latest - earliest) / 20);
  const std::int64_t from = earliest - room;
  const std::int64_t to = latest + room;
  ChartTimeAxis axis;
  // Example: points from 10:02 to 10:38 give 10:00:12 to 10:39:48. Five-minute steps need 9 ticks
  // and are skipped; ten-minute steps give 10:00 to 10:40 in 5 ticks, labelled "%H:%M".
  for (const TimeStep& step : TimeSteps()) {
    std::vector<std::int64_t> times{FloorToStep(from, step)};
    // Laying stops once a tick reaches `to` or the count passes kMostTimeTicks, so a step that is
    // too small is dropped without laying all its ticks.
    while (times.back() < to && static_cast<int>(times.size()) <= kMostTimeTicks) {
      const std::int64_t next = NextStep(times.back(), step);
      if (next <= times.back()) break;  // beyond what the clock counts
      times.push_back(next);
    }
    // A step is kept only if its last tick reaches `to` with at most kMostTimeTicks ticks;
    // otherwise the next larger step is tried.
    if (times.back() < to || static_cast<int>(times.size()) > kMostTimeTicks) continue;
    axis.firstUtc = times.front();
    axis.lastUtc = times.back();
    axis.stepSeconds = step.count * UnitSeconds(step.unit);
    const char* pattern = LabelPattern(step, axis.firstUtc, axis.lastUtc);
    for (std::int64_t time : times) axis.ticks.push_back({time, LocalText(time, pattern)});
    return axis;
  }
  // Beyond every step (thousands of years): the two ends alone.
  axis.firstUtc = from;
  axis.lastUtc = to;
  // With one step spanning the whole axis, stepSeconds is its full width.
  axis.stepSeconds = to - from;
  axis.ticks = {{from, LocalText(from, "%Y")}, {to, LocalText(to, "%Y")}};
  return axis;
}

ChartTimeAxis HistoryTimeAxis(const std::vector<ChartSeries>& series, const std::vector<bool>& shown, std::int64_t now) {
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  std::int64_t latest = std::numeric_limits<std::int64_t>::min();
  // series and shown pair by position; entries beyond the shorter of the two are ignored.
  for (std::size_t i = 0; i < series.size() && i < shown.size(); ++i) {
    if (!shown[i]) continue;
    for (const ChartPoint& point : series[i].points) {
      earliest = std::min(earliest, point.timeUtc);
      latest = std::max(latest, point.timeUtc);
    }
  }
  // With no shown point, earliest stays above latest, so the axis is fitted around `now` with five
  // minutes of room.
  if (earliest > latest) earliest = latest = now;  // nothing shown
  return FitChartTimeAxis(earliest, latest);
}

Rgb RegionLineColour(int regionIndex) {
  // Indices outside 1..kRegionCount get the grey bar colour.
  if (regionIndex < 1 || regionIndex > kRegionCount) return kOtherBarColour;
  return kRegionLineColours[static_cast<std::size_t>(regionIndex - 1)];
}

std::optional<PriceChartView> BuildPriceChartView(const PriceTable& table, const SelectedGame& game,
                                                  const RateSet& rates, const PriceHistorySource& history) {
  const PriceRecord* record = table.Find(game.offerId);
  if (record == nullptr) return std::nullopt;
  const OfferPrices prices = ConvertPrices(*record, rates);
  PriceChartView view;
  view.title = std::string(kPriceChartTitle) + " - " + game.Name();
  view.gameName = game.Name();
  view.barsTitle = "各区域价格 (人民币, 从低到高)";
  view.linesTitle = "价格历史 (人民币)";

  for (const RegionInfo& region : RegionTable()) {
    const RegionPrice& price = prices.regions[static_cast<std::size_t>(region.index - 1)];
    // Only prices that pass Counts() become bars. A queried game with no such price therefore
    // gives nullopt and the not-queried message.
    if (!price.Counts()) continue;
    view.bars.push_back({region.index, std::string(region.columnTitle), price.cny, price.cnyText, kOtherBarColour});
  }
  if (view.bars.empty()) return std::nullopt;
  // Stable, so equal yuan amounts keep region order; after sorting, the first bar gets the
  // highlight colour.
  std::stable_sort(view.bars.begin(), view.bars.end(),
                   [](const ChartBar& a, const ChartBar& b) { return a.value < b.value; });
  view.bars.front().colour = kCheapestBarColour;

  std::map<int, std::vector<ChartPoint>> lines;  // region index -> points
  if (history) {
    for (const PriceObservation& observation : history(game.offerId)) {
      const int region = RegionOfCountry(observation.countryCode);
      const std::optional<double> amount = ObservedAmount(observation);
      // Observations with an unknown country code or no usable amount are dropped.
      if (region == 0 || !amount) continue;
      lines[region].push_back({observation.timeUtc, *amount});
    }
  }
  if (lines.empty()) {
    view.linesNote = std::string(kNoHistoryNote);
    // The fallback walks the bars, so it gives a line to exactly the regions that have a bar.
    for (const ChartBar& bar : view.bars) {
      lines[bar.regionIndex].push_back({prices.regions[static_cast<std::size_t>(bar.regionIndex - 1)].filedUtc, bar.value});
    }
  }
  // The cheapest regions now are the ones worth following.
  std::vector<int> ticked;
  for (const ChartBar& bar : view.bars) {
    // Bars are already cheapest first, so the first kDefaultChartLines bars that have a line are
    // ticked; a cheap region without a line is passed over.
    if (static_cast<int>(ticked.size()) == kDefaultChartLines) break;
    if (lines.contains(bar.regionIndex)) ticked.push_back(bar.regionIndex);
  }
  // std::map iterates by region index, so series come in region order whatever order the
  // observations arrived in.
  for (auto& [region, points] : lines) {
    // Stable, so points with the same time keep the order the source gave them.
    std::stable_sort(points.begin(), points.end(),
                     [](const ChartPoint& a, const ChartPoint& b) { return a.timeUtc < b.timeUtc; });
    const bool shown = std::find(ticked.begin(), ticked.end(), region) != ticked.end();
    view.series.push_back({region, ColumnTitleOf(region), std::move(points), shown, RegionLineColour(region)});
  }
  return view;
}

void ShowPriceChartOfCurrentGame(const PriceTable& table, Toolkit& toolkit, const PriceHistorySource& history) {
  const std::optional<SelectedGame> game = CurrentGame(toolkit);
  if (!game) {
    toolkit.ShowMessage(kNoCurrentGameText, kSelectionNoticeTitle);
    return;
  }
  // The rates are read from the boxes now, so a typed rate applies to the chart even if no query
  // has used it yet.
  const std::optional<PriceChartView> view = BuildPriceChartView(table, *game, ReadRateBoxes(toolkit), history);
  if (!view) {
    toolkit.ShowMessage(kCurrentGameNotQueriedText, kSelectionNoticeTitle);
    return;
  }
  toolkit.ShowPriceChart(*view);
}

}  // namespace qlm
