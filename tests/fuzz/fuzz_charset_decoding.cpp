// libFuzzer target: outside text made into the program's text.
// Input: a Content-Type value up to the first line break, then the body.
// Checks, for the body decoded by its declared charset (DecodeBodyText): valid
// UTF-8, no zero character, at most a few bytes per input byte, and a body
// that is valid UTF-8 without a zero byte coming back unchanged when no
// charset is named. For the name decoder (DecodeUtf8): valid UTF-8, never
// longer than its input, the same text when applied twice, and valid UTF-8
// input passing unchanged (up to a zero byte, without a leading byte-order
// mark).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "support/http_body_text.h"
#include "support/text_stream_decoder.h"
#include "support/utf8.h"

namespace {

using qlm::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = bytes.find('\n');
  const std::string_view contentType = bytes.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? std::string_view{} : bytes.substr(newline + 1);

  // Every charset ICU knows may be named; the widest of them (ISCII, SCSU)
  // give at most a few characters per byte.
  const std::string decoded = qlm::DecodeBodyText(body, contentType);
  Check(qlm::IsValidUtf8(decoded));
  Check(decoded.find('\0') == std::string::npos);
  Check(decoded.size() <= 8 * body.size());

  // No charset named: UTF-8 text stays as it is.
  const std::string plain = qlm::DecodeBodyText(body, "text/plain");
  Check(qlm::IsValidUtf8(plain) && plain.find('\0') == std::string::npos);
  Check(plain.size() <= 3 * body.size());
  const std::string_view upToZero = body.substr(0, body.find('\0'));
  if (qlm::IsValidUtf8(upToZero)) Check(plain == upToZero);

  for (const std::string_view input : {bytes, std::string_view(decoded)}) {
    const std::string shown = qlm::DecodeUtf8(input);
    Check(qlm::IsValidUtf8(shown));
    Check(shown.size() <= input.size());
    Check(shown.find('\0') == std::string::npos);
    if (!shown.starts_with("\xEF\xBB\xBF")) Check(qlm::DecodeUtf8(shown) == shown);
    const std::string_view kept = input.substr(0, input.find('\0'));
    if (qlm::IsValidUtf8(kept) && !kept.starts_with("\xEF\xBB\xBF")) Check(shown == kept);
  }
  return 0;
}
