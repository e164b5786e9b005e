#pragma once
// What the price history keeps and the texts it shows times in. Times are
// whole seconds since 1970-01-01 UTC; the database stores them so, the
// command line writes them in UTC and the window in the local time zone.
#include <cstdint>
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

// "2026-12-12T10:31:05Z".
std::string FormatUtcTimestamp(std::int64_t timeUtc);
// "2026-12-12" and "2026-12-12 10:31" in the machine's local time zone.
std::string FormatLocalDate(std::int64_t timeUtc);
std::string FormatLocalMinute(std::int64_t timeUtc);
// The clock now.
std::int64_t NowUtc();

}  // namespace qlm
