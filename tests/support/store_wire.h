#pragma once
// What the program is expected to put on the wire to the store, written down
// once for the integration tests (independently of the program's own
// constants, so a changed byte there fails a test).
#include <string>
#include <utility>
#include <vector>

namespace qlm::test {

inline constexpr const char* kStoreUserAgent =
    "Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/5.6.0 "
    "Chrome/45.0.2454.101 Safari/537.36 EA Download Manager Origin/10.0.1.16631";

// The catalogue file of a region ("TW") and language ("zh_TW", "en_US").
inline std::string CataloguePath(const std::string& cc, const std::string& language) {
  return "/supercat/" + cc + "/" + language + "/supercat-PCWIN_MAC-" + cc + "-" + language + ".json.gz";
}

// A price service answer listing each (offer id, price) pair in order.
inline std::string PriceAnswerXml(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string xml = "<offerRatingResults>";
  for (const auto& [id, price] : entries) {
    xml += "<offerRatingResult><offerId>" + id + "</offerId><rating><finalTotalAmount>" + price +
           "</finalTotalAmount></rating></offerRatingResult>";
  }
  return xml + "</offerRatingResults>";
}

}  // namespace qlm::test
