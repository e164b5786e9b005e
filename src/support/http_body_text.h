#pragma once
// Turning a response body into UTF-8 text by the charset its Content-Type names.
#include <string>
#include <string_view>

namespace qlm {

// `body` decoded into UTF-8 by the charset parameter of `content_type`:
// UTF-8; GBK, GB2312 and GB18030 through code page 936 / GB18030; any other
// set ICU knows. Malformed bytes become U+FFFD. With no charset, or one ICU
// does not know, as DecodeUndeclaredText. The text ends before the first
// U+0000 character.
std::string DecodeBodyText(std::string_view body, std::string_view content_type);

// Outside text whose charset is not declared: the bytes as they are when
// they are valid UTF-8, else read as GB18030 (malformed bytes U+FFFD). The
// text ends before the first zero byte. Every reader of such text uses this.
std::string DecodeUndeclaredText(std::string_view bytes);

}  // namespace qlm
