#pragma once
// Reading a price answer the way a run files it: only the offers that were
// asked, and without building the answer's document. A hostile service can
// send millions of entries in a few megabytes; held as a document, or filed
// for offers nobody asked about, they would cost many times their size.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "prices/price_query.h"

namespace qlm {

// The offers of a run, for looking up the ids an answer names (byte for
// byte). Views into `offerIds`, which must outlive it.
class AskedOffers {
 public:
  explicit AskedOffers(const std::vector<std::string>& offerIds) : ids_(offerIds.begin(), offerIds.end()) {}
  bool operator()(std::string_view offerId) const { return ids_.contains(offerId); }

 private:
  std::unordered_set<std::string_view> ids_;
};

struct PriceAnswerRead {
  bool loaded = false;    // the body is an XML document (ReadPriceAnswer's answer)
  bool isAnswer = false;  // and its root is "offerRatingResults"
};

// The entries ReadPriceAnswer gives for `body`, in the same order with the
// same texts, less those whose offer `asked` does not name, and less those
// that are not whole: an entry counts only once its own end tag, its
// offerId's and its finalTotalAmount's (when it has one) are read with their
// ">", so an answer cut inside or after a price files nothing of that
// entry (the entries ended before the cut stay). Memory stays
// near the body's size (a copy of it, one number per level of nesting, and
// the entries kept), however many elements it holds.
PriceAnswerRead ReadAskedPriceAnswer(std::string_view body, const AskedOffers& asked, std::vector<PriceEntry>& entries);

}  // namespace qlm
