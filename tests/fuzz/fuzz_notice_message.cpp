// libFuzzer target: the maker's notice, from the answer's bytes to the text of
// the "Announcement" box. Input: the Content-Type value up to the first line
// break, then the body.
// Checks: the body decodes to valid UTF-8 without a zero character; the box
// is shown exactly when the text holds "版本", and then says the version line,
// an empty line and the notice as it was decoded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/startup.h"
#include "fuzz_check.h"
#include "support/http_body_text.h"
#include "support/utf8.h"

using qlm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = bytes.find('\n');
  const std::string_view contentType = bytes.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? std::string_view{} : bytes.substr(newline + 1);

  const std::string notice = qlm::DecodeBodyText(body, contentType);
  Check(qlm::IsValidUtf8(notice) && notice.find('\0') == std::string::npos);

  constexpr std::string_view kVersion = "1.3.9";
  const std::string message = qlm::NoticeMessage(kVersion, notice);
  if (notice.find(qlm::kNoticeMarker) == std::string::npos) {
    Check(message.empty());
  } else {
    Check(message == std::string(qlm::kNoticeVersionPrefix) + std::string(kVersion) + "\r\n\r\n" + notice);
  }
  return 0;
}
