#pragma once
// Turning a response body into UTF-8 text by the charset its Content-Type names.
#include <string>
#include <string_view>

namespace qlm {

// `body` decoded into UTF-8 by the charset parameter of `content_type`:
// UTF-8 when it names none or one that is not known; GBK, GB2312 and GB18030
// through code page 936 / GB18030. Malformed bytes become U+FFFD. The text
// ends before the first U+0000 character.
std::string DecodeBodyText(std::string_view body, std::string_view content_type);

}  // namespace qlm
