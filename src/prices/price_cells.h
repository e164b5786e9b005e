#pragma once
// The price cells of the game list: the three display modes, the text of a
// cell made from a price's values, and what each row's cells were made of.
// The ranking line of a row is worked out from that record (game_details.h),
// never from the cells' texts.
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "prices/price_values.h"

namespace qlm {

class Toolkit;
struct PriceQueryShortfall;

// The three radio buttons of "分组框1".
enum class DisplayMode {
  RmbOnly,       // "rmbonly": the CNY text
  SourceOnly,    // "sourceonly": the price text unchanged
  SourceAndRmb,  // "sourceandrmb": price text, " (", CNY text, ")"
};

// The cell text of a region in `mode`: made here, once, for display.
std::string PriceCellText(DisplayMode mode, const RegionPrice& price);

// The mode of the first radio button that is on, looked at in the order
// "sourceandrmb", "sourceonly", "rmbonly"; false when none is on.
bool ReadDisplayMode(const Toolkit& toolkit, DisplayMode& mode);

// The 24 price cells of a row as a query wrote them: the mode and the values.
struct ShownPrices {
  DisplayMode mode = DisplayMode::RmbOnly;
  std::array<RegionPrice, kRegionCount> regions;
};

// What the price cells of each row were written from, by the offerId the row
// holds (its column 0): a row keeps its game through every sort, so the
// record follows it. A row never written has none.
//
// Threads: the price query's worker writes, the user-interface thread reads
// (the details of the current row); every call takes the table's lock.
class ShownPriceTable {
 public:
  void Show(std::string_view offerId, const ShownPrices& prices);
  std::optional<ShownPrices> Find(std::string_view offerId) const;

  // What the query that last asked for the row's game could not answer;
  // shared by every row of that query. Null (the default) when every region
  // answered. Kept also for a row the query wrote nothing into.
  void SetShortfall(std::string_view offerId, std::shared_ptr<const PriceQueryShortfall> shortfall);
  std::shared_ptr<const PriceQueryShortfall> ShortfallOf(std::string_view offerId) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, ShownPrices> shown_;
  std::unordered_map<std::string, std::shared_ptr<const PriceQueryShortfall>> shortfalls_;
};

}  // namespace qlm
