#include "support/http_body_text.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "support/ascii_text.h"
#include "support/utf8.h"

namespace qlm {
namespace {

// Converts `bytes` from the ICU converter `from_name` into UTF-8, malformed
// input becoming the converter's substitute (U+FFFD for the multi-byte
// sets). False when ICU does not know the name.
bool ConvertToUtf8(std::string_view bytes, const char* from_name, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* from = ucnv_open(from_name, &status);
  if (U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  UConverter* to = ucnv_open("UTF-8", &status);
  if (U_FAILURE(status)) {
    ucnv_close(from);
    return false;
  }
  out.clear();
  out.reserve(bytes.size() + bytes.size() / 2);
  std::array<char, 64 * 1024> buffer;
  std::array<UChar, 1024> pivot;
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  const char* source = bytes.data();
  const char* const source_limit = bytes.data() + bytes.size();
  bool first = true;
  bool ok = true;
  for (;;) {
    char* target = buffer.data();
    status = U_ZERO_ERROR;
    ucnv_convertEx(to, from, &target, buffer.data() + buffer.size(), &source, source_limit, pivot.data(),
                   &pivot_source, &pivot_target, pivot.data() + pivot.size(), first, true, &status);
    first = false;
    out.append(buffer.data(), static_cast<std::size_t>(target - buffer.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    ok = U_SUCCESS(status);
    break;
  }
  ucnv_close(to);
  ucnv_close(from);
  return ok;
}

// The charset parameter of a Content-Type value, lower case, unquoted.
std::string CharsetOf(std::string_view content_type) {
  while (!content_type.empty()) {
    const std::size_t semicolon = content_type.find(';');
    std::string_view part = TrimAscii(content_type.substr(0, semicolon));
    content_type = semicolon == std::string_view::npos ? std::string_view{} : content_type.substr(semicolon + 1);
    if (!StartsWithIgnoringAsciiCase(part, "charset")) continue;
    part = TrimAscii(part.substr(7));
    if (part.empty() || part.front() != '=') continue;
    part = TrimAscii(part.substr(1));
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"') part = part.substr(1, part.size() - 2);
    return LowerAscii(TrimAscii(part));
  }
  return {};
}

// ICU's name for a charset label. The GB2312 family is read as code page
// 936 (GBK), a superset, because pages labelled gb2312 routinely use GBK
// characters.
std::string IcuCharsetName(const std::string& charset) {
  static constexpr std::array<std::string_view, 10> kGbk = {
      "gbk", "gb2312", "x-gbk", "cp936", "ms936", "windows-936", "euc-cn", "csgb2312", "gb_2312-80", "chinese"};
  if (std::find(kGbk.begin(), kGbk.end(), charset) != kGbk.end()) return "windows-936-2000";
  if (charset == "gb18030") return "gb18030";
  return charset;
}

std::string CutAtNul(std::string text) {
  CutAtZeroByte(text);
  return text;
}

}  // namespace

std::string DecodeUndeclaredText(std::string_view bytes) {
  // Neither encoding has a zero byte inside a character, so the text may be
  // cut first; bytes after it then cannot change how the text is read.
  bytes = TextBeforeZeroByte(bytes);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  // Chinese servers send GBK pages without naming it; GB18030 holds all of GBK.
  std::string text;
  if (ConvertToUtf8(bytes, "gb18030", text)) return CutAtNul(std::move(text));
  return {};
}

std::string DecodeBodyText(std::string_view body, std::string_view content_type) {
  const std::string charset = CharsetOf(content_type);
  if (charset.empty()) return DecodeUndeclaredText(body);
  if (charset == "utf-8" || charset == "utf8") {
    if (IsValidUtf8(body)) return CutAtNul(std::string(body));
    std::string text;
    if (ConvertToUtf8(body, "UTF-8", text)) return CutAtNul(std::move(text));
    return {};
  }
  std::string text;
  if (ConvertToUtf8(body, IcuCharsetName(charset).c_str(), text)) return CutAtNul(std::move(text));
  // A charset that ICU does not know names nothing usable: read the body as
  // one that names none.
  return DecodeUndeclaredText(body);
}

}  // namespace qlm
