// libFuzzer target: any bytes must load, answer path queries and serialise
// without crashing or reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qlm::XmlDocument doc;
  doc.LoadBytes(bytes);

  std::string text;
  std::int32_t count = 0;
  doc.ChildCount("offerRatingResults", count);
  for (std::string_view path : {"@1", "#1/#2", "@1/@1/offerId", "offerRatingResults/@2/rating/finalTotalAmount",
                                "@1/#0", "@1/#999", "@1//@-1", ""}) {
    doc.FindNode(path);
    doc.NodeText(path, text);
    doc.AttributeValue(path, "@1", text);
  }
  // The input's own first line doubles as a path, so the fuzzer explores paths too.
  const std::string_view first_line = bytes.substr(0, bytes.find('\n'));
  doc.FindNode(first_line);

  const qlm::XmlDocument copy = doc;
  const std::string serialised = copy.ToText();
  if (!serialised.empty()) {
    qlm::XmlDocument again;
    again.LoadBytes(serialised);
  }
  return 0;
}
