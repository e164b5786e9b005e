// libFuzzer target: the price answer reader (ReadPriceAnswer), from a
// service's body to the entries filed.
// Checks: the body is read only up to its first zero byte; a body that does
// not load gives no entries; the entries are the answer's "offerRatingResults"
// children that name an offer, in document order, each with its own
// offerId and its price ("0" for none) as the document's path queries read
// them; a second read into the same document gives the same entries. The
// run's own reader (ReadAskedPriceAnswer), which keeps no document, gives
// some of those entries in the same order, less those of offers not asked,
// and tells an answer from another document as the root's name does; read
// from the document written out again (where every element is ended), it
// gives all of that document's entries of offers asked.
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

bool SameEntry(const qlm::PriceEntry& a, const qlm::PriceEntry& b) {
  return a.offerId == b.offerId && a.priceText == b.priceText;
}

bool SameEntries(const std::vector<qlm::PriceEntry>& a, const std::vector<qlm::PriceEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameEntry(a[i], b[i])) return false;
  }
  return true;
}

// Whether `part` is `all` with some entries left out, the rest in order.
bool KeepsOrderOf(const std::vector<qlm::PriceEntry>& part, const std::vector<qlm::PriceEntry>& all) {
  std::size_t i = 0;
  for (const qlm::PriceEntry& entry : all) {
    if (i < part.size() && SameEntry(part[i], entry)) ++i;
  }
  return i == part.size();
}

// The entries of `entries` whose offer `asked` names.
std::vector<qlm::PriceEntry> AskedOnly(const std::vector<qlm::PriceEntry>& entries, const qlm::AskedOffers& asked) {
  std::vector<qlm::PriceEntry> kept;
  for (const qlm::PriceEntry& entry : entries) {
    if (asked(entry.offerId)) kept.push_back(entry);
  }
  return kept;
}

// Whether two documents hold the same elements under the same parents.
bool SameShape(const qlm::XmlDocument& a, const qlm::XmlDocument& b) {
  if (a.NodeCount() != b.NodeCount()) return false;
  qlm::XmlNode x;
  qlm::XmlNode y;
  for (std::int32_t n = 1; n <= a.NodeCount(); ++n) {
    if (!a.GetNode(n, x) || !b.GetNode(n, y) || x.name != y.name || x.parent != y.parent) return false;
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
    Check(KeepsOrderOf(kept, AskedOnly(entries, asked)));

    // Written out, every element is ended: where that reads back as the
    // same document, no entry is left out.
    const std::string written = document.ToText();
    qlm::XmlDocument rewritten;
    std::vector<qlm::PriceEntry> all;
    if (read && qlm::ReadPriceAnswer(rewritten, written, all) && SameShape(document, rewritten)) {
      Check(qlm::ReadAskedPriceAnswer(written, asked, kept).isAnswer == streamed.isAnswer);
      Check(SameEntries(kept, AskedOnly(all, asked)));
    }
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
