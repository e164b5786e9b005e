/*
 * Streams a price answer's XML through a scanner's element and end-tag callbacks, reading one
 * direct child of the root at a time. It files that child's offer id and price when the entry is
 * whole and its offer was asked. The shared Entry holds the element numbers of the current child,
 * its id and its rating's price, so the end-tag callback can tell which element a tag closes.
 * finish files the previous entry each time a new root child starts, and once more after the scan.
 */
#include "prices/price_answer.h"

#include <cstdint>
#include <utility>

#include "support/xml_document.h"

namespace qlm {
namespace {

constexpr std::string_view kAnswerRoot = "offerRatingResults";

}  // namespace

PriceAnswerRead ReadAskedPriceAnswer(std::string_view body, const AskedOffers& asked, std::vector<PriceEntry>& entries) {
  entries.clear();
  // Everything from the first NUL byte on is ignored, so a body padded with zeros ends there.
  if (const std::size_t zero = body.find('\0'); zero != std::string_view::npos) body = body.substr(0, zero);

  // The root's child being read: as the path queries "offerRatingResults/@N"
  // then "offerId" and "rating/finalTotalAmount" find them, each the first
  // child of that name.
  struct Entry {
    std::int32_t number = 0;  // 0: none yet
    bool closed = false;
    std::int32_t idNumber = 0;  // 0: no id yet
    bool idClosed = false;
    std::string offerId;
    std::int32_t rating = 0;
    std::int32_t priceNumber = 0;  // 0: no price yet
    bool priceClosed = false;
    std::string price;
  };
  Entry entry;
  bool isAnswer = false;
  const auto finish = [&] {
    // An entry cut off (inside its price, between its elements, inside its
    // id) is not filed: "<finalTotalAmount>12" of 1299.00 would be.
    const bool whole = entry.closed && entry.idClosed && (entry.priceNumber == 0 || entry.priceClosed);
    if (entry.number != 0 && entry.idNumber != 0 && whole && asked(entry.offerId)) {
      // An entry that has no finalTotalAmount is filed with the price "0".
      entries.push_back({std::move(entry.offerId), entry.priceNumber != 0 ? std::move(entry.price) : std::string("0")});
    }
    entry = Entry();
  };
  XmlDocument scanner;
  const bool loaded = scanner.ScanBytes(
      body,
      [&](const XmlDocument::ElementView& element) {
        // Element number 1 is the root, and its name decides whether any later element is read at
        // all.
        if (element.number == 1) {
          isAnswer = element.name == kAnswerRoot;
          return;
        }
        if (!isAnswer) return;
        if (element.parent == 1) {
          finish();
          entry.number = element.number;
          entry.closed = element.closed;
        } else if (entry.number != 0 && element.parent == entry.number) {
          if (entry.idNumber == 0 && element.name == "offerId") {
            entry.idNumber = element.number;
            entry.idClosed = element.closed;
            entry.offerId = element.text;
          } else if (entry.rating == 0 && element.name == "rating") {
            entry.rating = element.number;
          }
        } else if (entry.rating != 0 && element.parent == entry.rating && entry.priceNumber == 0 &&
                   element.name == "finalTotalAmount") {
          entry.priceNumber = element.number;
          entry.priceClosed = element.closed;
          entry.price = element.text;
        }
      },
      [&](const XmlDocument::EndTagView& end) {
        if (entry.number == 0) return;
        if (end.number == entry.number) {
          entry.closed = end.whole;
        } else if (end.number == entry.idNumber) {
          entry.idClosed = end.whole;
        } else if (end.number == entry.priceNumber) {
          entry.priceClosed = end.whole;
        }
      });
  finish();
  // A body that failed to scan files nothing, not even the entries finished before the failure.
  if (!loaded) entries.clear();
  return {loaded, loaded && isAnswer};
}

}  // namespace qlm
