#include "catalogue/offer_rules.h"

#include <algorithm>

#include "support/ascii_text.h"
#include "support/text_stream_decoder.h"

namespace qlm {

OfferTypeInfo ClassifyOfferType(std::string_view offerType) {
  if (offerType == "Base Game") return {"本体", TypeCounter::BaseGame};
  if (offerType == "Extra Content") return {"DLC", TypeCounter::Dlc};
  if (offerType == "Bundle") return {"同捆包", TypeCounter::Bundle};
  if (offerType == "Fictional Currency") return {"内购", TypeCounter::InGameCurrency};
  if (offerType == "Subscription") return {"订阅", TypeCounter::Subscription};
  return {kOtherTypeName, std::nullopt};
}

void WriteTypeText(std::string& text, std::string_view typeName, bool subscriberDiscount, bool giftable, bool onSale) {
  text.assign(typeName);
  text.push_back('(');
  if (subscriberDiscount) text.push_back('D');
  if (giftable) text.push_back('G');
  if (onSale) text.push_back('S');
  text.push_back(')');
  // Without a marker the parentheses go: every "()" is removed.
  for (auto at = text.find("()"); at != std::string::npos; at = text.find("()", at)) text.erase(at, 2);
}

std::string TypeText(std::string_view typeName, bool subscriberDiscount, bool giftable, bool onSale) {
  std::string text;
  WriteTypeText(text, typeName, subscriberDiscount, giftable, onSale);
  return text;
}

void CleanDisplayNameInPlace(std::string& name) {
  // Plain ASCII without a zero byte comes out of DecodeUtf8 as it went in.
  const bool plain =
      std::all_of(name.begin(), name.end(), [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; });
  if (!plain) name = DecodeUtf8(name);
  // "amp;" goes in one pass over the text, as a replace-all does.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < name.size();) {
    if (StartsWithIgnoringAsciiCase(std::string_view(name).substr(i), "amp;")) {
      i += 4;
    } else {
      name[kept++] = name[i++];
    }
  }
  name.resize(kept);
}

std::string CleanDisplayName(std::string_view decodedUtf8) {
  std::string name(decodedUtf8);
  CleanDisplayNameInPlace(name);
  return name;
}

}  // namespace qlm
