// libFuzzer target: the price answer reader (ReadPriceAnswer), from a
// service's body to the entries filed.
// Checks: the body is read only up to its first zero byte; a body that does
// not load gives no entries; the entries are the answer's "offerRatingResults"
// children that name an offer, in document order, each with its own
// offerId and its price ("0" for none) as the document's path queries read
// them; a second read into the same document gives the same entries. The
// run's own reader (ReadAskedPriceAnswer), which keeps no document, gives the
// same entries less those of offers not asked, and tells an answer from
// another document as the root's name does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "prices/price_answer.h"
#include "prices/price_query.h"
#include "support/xml_document.h"

using qlm::fuzz::Check;

namespace {

bool SameEntries(const std::vector<qlm::PriceEntry>& a, const std::vector<qlm::PriceEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].offerId != b[i].offerId || a[i].priceText != b[i].priceText) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  qlm::XmlDocument document;
  std::vector<qlm::PriceEntry> entries = {{"stale", "1"}};
  const bool read = qlm::ReadPriceAnswer(document, body, entries);
  {
    // Asked: every other id the answer names, and one it may not.
    std::vector<std::string> askedIds = {"A"};
    for (std::size_t i = 0; i < entries.size(); i += 2) askedIds.push_back(entries[i].offerId);
    const qlm::AskedOffers asked(askedIds);
    std::vector<qlm::PriceEntry> kept = {{"stale", "1"}};
    const qlm::PriceAnswerRead streamed = qlm::ReadAskedPriceAnswer(body, asked, kept);
    Check(streamed.loaded == read);
    Check(streamed.isAnswer == (read && document.FindNode("offerRatingResults") >= 1));
    std::vector<qlm::PriceEntry> filtered;
    for (const qlm::PriceEntry& entry : entries) {
      if (asked(entry.offerId)) filtered.push_back(entry);
    }
    Check(SameEntries(kept, filtered));
  }
  if (!read) {
    Check(entries.empty());
    return 0;
  }

  // The same as the document's own path queries give.
  std::vector<qlm::PriceEntry> expected;
  std::int32_t count = 0;
  if (!document.ChildCount("offerRatingResults", count)) count = 0;
  Check(entries.size() <= static_cast<std::size_t>(count < 0 ? 0 : count));
  for (std::int32_t n = 1; n <= count; ++n) {
    const std::string entry = "offerRatingResults/@" + std::to_string(n);
    qlm::PriceEntry one;
    if (!document.NodeText(entry + "/offerId", one.offerId)) continue;
    if (!document.NodeText(entry + "/rating/finalTotalAmount", one.priceText)) one.priceText = "0";
    expected.push_back(std::move(one));
  }
  Check(SameEntries(entries, expected));

  // What follows a zero byte is never read; a second read is the same.
  std::vector<qlm::PriceEntry> again;
  const std::size_t zero = body.find('\0');
  qlm::XmlDocument other;
  Check(qlm::ReadPriceAnswer(other, body.substr(0, zero), again));
  Check(SameEntries(entries, again));
  Check(qlm::ReadPriceAnswer(document, body, again));
  Check(SameEntries(entries, again));
  return 0;
}
