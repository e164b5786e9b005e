// The maker's notice against the store simulator, which serves it as
// "text/plain" without a charset: whatever the maker saved it in, UTF-8 or
// GBK, the notice is read as text and shown.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/startup.h"
#include "state/endpoint_settings.h"
#include "store_server.h"

namespace qlm {
namespace {

TEST(NoticeFetch, NoticeWithoutACharsetIsReadAsUtf8OrElseGb18030) {
  sim::StoreServerOptions options;
  options.offers = 0;
  sim::StoreServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  EndpointSettings endpoints;
  endpoints.maker = server.BaseUrl();

  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"UTF-8", "新版本 1.4.0 已发布\r\n请到主页下载", "新版本 1.4.0 已发布\r\n请到主页下载"},
      // "新版本 1.4.0 已发布\r\n请到主页下载" as saved in GBK.
      {"GBK", "\xd0\xc2\xb0\xe6\xb1\xbe 1.4.0 \xd2\xd1\xb7\xa2\xb2\xbc\r\n\xc7\xeb\xb5\xbd\xd6\xf7\xd2\xb3\xcf\xc2\xd4\xd8",
       "新版本 1.4.0 已发布\r\n请到主页下载"},
      // GB18030's four-byte form: "版本 😀".
      {"GB18030", "\xb0\xe6\xb1\xbe \x94\x39\xfc\x36", "版本 😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.SetNotice(c.bytes);
    const std::string notice = FetchNotice(endpoints);
    EXPECT_EQ(notice, c.text);
    EXPECT_EQ(NoticeMessage("1.0", notice), "当前版本: 1.0\r\n\r\n" + c.text);
  }
}

TEST(NoticeFetch, ANoticeBeyondItsLimitIsNotShown) {
  sim::StoreServerOptions options;
  options.offers = 0;
  sim::StoreServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  EndpointSettings endpoints;
  endpoints.maker = server.BaseUrl();
  NetworkSettings network;
  std::string reason;
  network.failureLog = [&reason](const std::string& line) { reason = line; };
  const std::string notice = "版本 1.4.0\r\n" + std::string(64 * 1024, '.');
  server.SetNotice(notice);
  EXPECT_EQ(FetchNotice(endpoints, network), "");
  EXPECT_NE(reason.find("larger than 65536 bytes"), std::string::npos) << reason;
  // Within the limit it is shown; the limit is a setting.
  network.maxNoticeBytes = 128 * 1024;
  EXPECT_EQ(FetchNotice(endpoints, network), notice);
}

}  // namespace
}  // namespace qlm
