// Outside text without a declared charset: UTF-8 when the bytes are valid
// UTF-8, else GB18030 (which holds GBK); a declared charset always wins.
#include "support/http_body_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qlm {
namespace {

TEST(UndeclaredText, IsUtf8WhenValidElseGb18030) {
  const std::string gbk = "\xd0\xc2\xb0\xe6\xb1\xbe 1.4.0 \xe9\x46";  // 新版本 1.4.0 镕 (镕 is GBK, not GB2312)
  const std::string gb18030 = "\xc8\xcb\xc3\xf1\xb1\xd2 \x94\x39\xfc\x36";  // 人民币 😀
  struct Case {
    const char* what;
    std::string body;
    const char* content_type;
    std::string expected;
  };
  const Case cases[] = {
      {"GBK, no content type", gbk, "", "新版本 1.4.0 镕"},
      {"GBK, no charset", gbk, "text/plain", "新版本 1.4.0 镕"},
      {"GB18030 four-byte form, no charset", gb18030, "text/html", "人民币 😀"},
      {"GBK, charset unknown to ICU", gbk, "text/plain; charset=x-no-such-set", "新版本 1.4.0 镕"},
      {"UTF-8, no charset", "新版本 ™", "text/plain", "新版本 ™"},
      {"ASCII", "<td>1</td><td>0.14</td>", "", "<td>1</td><td>0.14</td>"},
      // Valid in both: UTF-8 wins (as GBK it would read 茅).
      {"valid UTF-8 that is also GBK", "\xc3\xa9", "", "é"},
      {"UTF-8 with GBK after it is all GB18030", "a\xc3\xa9\xb0\xe6", "", "a茅版"},
      {"malformed in both", "a\xff" "b", "", "a\xef\xbf\xbd" "b"},
      {"zero byte ends the text; what follows does not count", std::string("\xb0\xe6\0\xff", 4), "", "版"},
      {"UTF-8 before a zero, junk after it", std::string("版\0\xff", 5), "", "版"},
      // A declared charset is taken at its word.
      {"GBK declared UTF-8", gbk, "text/plain; charset=utf-8", "\xef\xbf\xbd" "°汾 1.4.0 \xef\xbf\xbd" "F"},
      {"UTF-8 declared GBK", "\xc3\xa9", "text/plain; charset=gbk", "茅"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeBodyText(c.body, c.content_type), c.expected) << c.what;
    if (c.content_type[0] == '\0') {
      EXPECT_EQ(DecodeUndeclaredText(c.body), c.expected) << c.what;
    }
  }
}

}  // namespace
}  // namespace qlm
