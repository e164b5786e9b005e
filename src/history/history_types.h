#pragma once
// What the price history keeps and the texts it shows times in. Times are
// whole seconds since 1970-01-01 UTC; the database stores them so, the
// command line writes them in UTC and the window in the local time zone.
#include <cstdint>
#include <optional>
#include <string>

namespace qlm {

// One price answer as the query filed it.
struct PriceObservation {
  std::int64_t timeUtc = 0;
  std::string offerId;
  std::string countryCode;  // "TW"
  std::string currency;     // "TWD"
  std::string priceText;    // as received ("0": listed without a price)
  std::string rateText;     // the rate box's text used for the CNY text
  std::string cnyText;      // the rmbonly text of the cell ("无汇率" when the rate read as 0)
  friend bool operator==(const PriceObservation&, const PriceObservation&) = default;
};

// A game on the watch list: the user is told when its cheapest region's
// price in yuan reaches the target or a new low.
struct WatchEntry {
  std::string offerId;
  std::string name;                     // the name the game was shown by when it was added
  std::optional<double> targetCny{};    // none: any new low
  std::int64_t addedUtc = 0;
  std::optional<std::int64_t> lastCheckUtc{};  // none: never checked
  // The cheapest price (yuan) last announced for it; none when nothing has
  // been announced since its price last rose out of alert. So a price is
  // announced once, across restarts.
  std::optional<double> announcedCny{};
  friend bool operator==(const WatchEntry&, const WatchEntry&) = default;
};

// What a check of a watched game leaves behind.
struct WatchCheckRecord {
  std::string offerId;
  std::int64_t checkedUtc = 0;
  std::optional<double> announcedCny{};
};

// "2026-12-12T10:31:05Z".
std::string FormatUtcTimestamp(std::int64_t timeUtc);
// "2026-12-12" and "2026-12-12 10:31" in the machine's local time zone.
std::string FormatLocalDate(std::int64_t timeUtc);
std::string FormatLocalMinute(std::int64_t timeUtc);
// The clock now.
std::int64_t NowUtc();

}  // namespace qlm
