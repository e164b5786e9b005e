// The process-wide state: the Host header of an endpoint, and the fields that
// workers and the window share.
#include "state/app_state.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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

// A worker appends while another thread reads: nothing is lost or torn.
TEST(AppStateTest, SharedFieldsTakeConcurrentWriters) {
  AppState state;
  constexpr int kRounds = 2000;
  std::thread feed([&] {
    for (int i = 0; i < kRounds; ++i) {
      state.AppendOnSalePaths("/p\r\n");
      state.SetOnSaleTotal(std::to_string(i + 1));
    }
  });
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      state.RaiseTypeCount(TypeCounter::Dlc);
      state.AppendOnTheHouseTitle("t");
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    const std::string paths = state.OnSalePaths();
    ASSERT_EQ(paths.size() % 4, 0u);
    (void)state.Counts();
  }
  feed.join();
  worker.join();
  EXPECT_EQ(state.OnSalePaths().size(), 4u * kRounds);
  EXPECT_EQ(state.OnSaleTotal(), std::to_string(kRounds));
  EXPECT_EQ(state.Counts()[TypeCounter::Dlc], kRounds);
  EXPECT_EQ(state.OnTheHouseTitles().size(), static_cast<std::size_t>(kRounds));
}

}  // namespace
}  // namespace qlm
