// The process-wide state: the Host header of an endpoint and the defaults of
// the hosts.
#include "state/app_state.h"

#include <gtest/gtest.h>

#include <string>

namespace qlm {
namespace {

TEST(AppStateTest, HostHeaderOfABaseUrl) {
  struct Case {
    const char* url;
    const char* host;
  };
  const Case cases[] = {
      {"https://api1.origin.com", "api1.origin.com"},
      {"http://127.0.0.1:8443", "127.0.0.1:8443"},
      {"https://[::1]:9000/some/path?x=1", "[::1]:9000"},
      {"https://user:secret@example.com/", "example.com"},
      {"example.com:81", "example.com:81"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HostHeaderOf(c.url), c.host) << c.url;
}

TEST(AppStateTest, EndpointDefaults) {
  const EndpointSettings endpoints;
  EXPECT_EQ(endpoints.storeApi, "https://api1.origin.com");
  EXPECT_EQ(endpoints.storeWeb, "https://www.origin.com");
  EXPECT_EQ(endpoints.rateProvider1, "https://www.123cha.com");
  EXPECT_EQ(endpoints.rateProvider2, "http://qq.ip138.com");
  EXPECT_TRUE(endpoints.maker.empty());
  EXPECT_TRUE(endpoints.homePage.empty());
  EXPECT_TRUE(endpoints.caFile.empty());
}

}  // namespace
}  // namespace qlm
