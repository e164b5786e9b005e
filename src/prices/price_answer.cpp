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
  if (const std::size_t zero = body.find('\0'); zero != std::string_view::npos) body = body.substr(0, zero);

  // The root's child being read: as the path queries "offerRatingResults/@N"
  // then "offerId" and "rating/finalTotalAmount" find them, each the first
  // child of that name.
  struct Entry {
    std::int32_t number = 0;  // 0: none yet
    bool hasId = false;
    std::string offerId;
    std::int32_t rating = 0;
    bool hasPrice = false;
    std::string price;
  };
  Entry entry;
  bool isAnswer = false;
  const auto finish = [&] {
    if (entry.number != 0 && entry.hasId && asked(entry.offerId)) {
      entries.push_back({std::move(entry.offerId), entry.hasPrice ? std::move(entry.price) : std::string("0")});
    }
    entry = Entry();
  };
  XmlDocument scanner;
  const bool loaded = scanner.ScanBytes(body, [&](const XmlDocument::ElementView& element) {
    if (element.number == 1) {
      isAnswer = element.name == kAnswerRoot;
      return;
    }
    if (!isAnswer) return;
    if (element.parent == 1) {
      finish();
      entry.number = element.number;
    } else if (entry.number != 0 && element.parent == entry.number) {
      if (!entry.hasId && element.name == "offerId") {
        entry.hasId = true;
        entry.offerId = element.text;
      } else if (entry.rating == 0 && element.name == "rating") {
        entry.rating = element.number;
      }
    } else if (entry.rating != 0 && element.parent == entry.rating && !entry.hasPrice &&
               element.name == "finalTotalAmount") {
      entry.hasPrice = true;
      entry.price = element.text;
    }
  });
  finish();
  if (!loaded) entries.clear();
  return {loaded, loaded && isAnswer};
}

}  // namespace qlm
