// The desktop notification on a private session bus (ctest runs this program
// under dbus-run-session), received by a minimal notification service of the
// test's own that records what it is sent; and the warning when there is no
// session bus at all.
#include "watch/desktop_notification.h"

#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store_server.h"
#include "store_wire.h"
#include "test_support.h"
#include "support/region_table.h"

namespace qlm {
namespace {

struct Received {
  std::string appName;
  std::string icon;
  std::string summary;
  std::string body;
};

// org.freedesktop.Notifications on a connection of its own, served on a
// thread: Notify records what it gets, GetCapabilities answers what the
// test gives.
class RecordingNotificationService {
 public:
  explicit RecordingNotificationService(std::vector<std::string> capabilities)
      : capabilities_(std::move(capabilities)) {}
  ~RecordingNotificationService() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
  }

  // Owns the name before it returns, so a client's call finds it.
  bool Start(std::string* error) {
    int code = sd_bus_open_user(&bus_);
    if (code >= 0) {
      code = sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", kVtable, this);
    }
    if (code >= 0) code = sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0);
    if (code < 0) {
      *error = std::string("the test's notification service: ") + std::strerror(-code);
      return false;
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 20'000);  // microseconds: stop_ is looked at that often
      }
    });
    return true;
  }

  std::vector<Received> Notifications() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  static int OnNotify(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& service = *static_cast<RecordingNotificationService*>(self);
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    std::uint32_t replaces = 0;
    const int code = sd_bus_message_read(message, "susss", &app, &replaces, &icon, &summary, &body);
    if (code < 0) return code;
    std::lock_guard lock(service.mutex_);
    service.received_.push_back({app, icon, summary, body});
    return sd_bus_reply_method_return(message, "u", static_cast<std::uint32_t>(service.received_.size()));
  }
  static int OnCapabilities(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& service = *static_cast<RecordingNotificationService*>(self);
    sd_bus_message* reply = nullptr;
    int code = sd_bus_message_new_method_return(message, &reply);
    if (code >= 0) code = sd_bus_message_open_container(reply, 'a', "s");
    for (const std::string& capability : service.capabilities_) {
      if (code >= 0) code = sd_bus_message_append(reply, "s", capability.c_str());
    }
    if (code >= 0) code = sd_bus_message_close_container(reply);
    if (code >= 0) code = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return code;
  }
  static int OnServerInformation(sd_bus_message* message, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "ssss", "recorder", "quillmarsh tests", "1", "1.2");
  }
  // The signatures are the protocol's: sd-bus refuses a call of another.
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", OnNotify, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("GetCapabilities", "", "as", OnCapabilities, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("GetServerInformation", "", "ssss", OnServerInformation, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};

  const std::vector<std::string> capabilities_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Received> received_;
};

class DesktopNotificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Owning org.freedesktop.Notifications on the desktop's own bus would
    // take it from the real service: only on the private bus ctest makes.
    if (std::getenv("QLM_TEST_PRIVATE_SESSION_BUS") == nullptr) {
      GTEST_SKIP() << "needs the private session bus of its ctest (dbus-run-session)";
    }
  }
};

const std::vector<WatchAlert> kAlerts = {
    {"Origin.OFR.50.1", "Alpha", 8, "45.2", WatchAlertKind::Target, 50.0},
    {"Origin.OFR.50.2", "<b>Beta</b> & Co", 1, "13.54", WatchAlertKind::Low, std::nullopt},
};

TEST_F(DesktopNotificationTest, OneNotificationSumsUpTheAlerts) {
  RecordingNotificationService service({"body"});
  std::string error;
  ASSERT_TRUE(service.Start(&error)) << error;
  std::vector<std::string> warnings;
  NotifyWatchAlerts(kAlerts, [&](const std::string& line) { warnings.push_back(line); });
  NotifyWatchAlerts({}, [&](const std::string& line) { warnings.push_back(line); });  // nothing to say: nothing sent
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  const std::vector<Received> got = service.Notifications();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].appName, "Quillmarsh");
  EXPECT_EQ(got[0].icon, "quillmarsh");
  EXPECT_EQ(got[0].summary, "关注的游戏降价了: 2 个");
  // A service without body markup shows the text as it is.
  EXPECT_EQ(got[0].body, "Alpha: 美元区 45.2 元, 达到目标价 50 元\n<b>Beta</b> & Co: 台湾 13.54 元, 历史新低");
}

TEST_F(DesktopNotificationTest, AServiceThatReadsMarkupGetsNamesAsText) {
  RecordingNotificationService service({"body", "body-markup", "actions"});
  std::string error;
  ASSERT_TRUE(service.Start(&error)) << error;
  DesktopNotification notification;
  notification.summary = "<i>summary</i>";
  notification.body = "<b>Beta</b> & Co <a href=\"http://x.invalid\">x</a>";
  ASSERT_TRUE(SendDesktopNotification(notification, &error)) << error;
  const std::vector<Received> got = service.Notifications();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].summary, "<i>summary</i>") << "the summary is never markup";
  EXPECT_EQ(got[0].body, "&lt;b&gt;Beta&lt;/b&gt; &amp; Co &lt;a href=\"http://x.invalid\"&gt;x&lt;/a&gt;");
}

TEST_F(DesktopNotificationTest, WithoutASessionBusItWarnsAndGoesOn) {
  // No address, and a runtime folder that holds no bus: a timer's check
  // on a machine without a desktop session.
  test::TempDir runtime;
  const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  std::vector<std::string> warnings;
  const auto started = std::chrono::steady_clock::now();
  NotifyWatchAlerts(kAlerts, [&](const std::string& line) { warnings.push_back(line); });
  const auto took = std::chrono::steady_clock::now() - started;
  if (!address.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("no desktop notification: no session bus", 0), 0u) << warnings[0];
  EXPECT_LT(took, std::chrono::seconds(5)) << "nothing to wait for";
}

// qlm watch check --notify, the command the timer's service runs, against a
// store simulator: the alerts on standard output and one notification.
TEST_F(DesktopNotificationTest, WatchCheckNotifiesTheAlertsOfACheck) {
  RecordingNotificationService service({"body"});
  std::string error;
  ASSERT_TRUE(service.Start(&error)) << error;
  sim::StoreServerOptions options;
  options.offers = 0;
  sim::StoreServer server(options);
  ASSERT_TRUE(server.Start(&error)) << error;
  test::TempDir dir;
  test::WriteFileBytes(dir / "QLM.ini", test::ReadFileBytes(test::TestDataDir() / "prices_rates" / "QLM.ini"));
  auto serve = [&](const std::string& price) {
    for (const RegionInfo& region : RegionTable()) {
      sim::PriceRegionRule rule;
      rule.body = test::PriceAnswerXml(region.countryCode == "HK" ? std::vector<std::pair<std::string, std::string>>{{"A", price}}
                                                                  : std::vector<std::pair<std::string, std::string>>{});
      server.AddPriceRegionRule(std::string(region.countryCode), rule);
    }
  };
  auto qlm = [&](const std::string& args, std::string* out) {
    const std::string command = std::string("'") + QLM_EXECUTABLE + "' watch " + args + " --data-dir '" +
                                dir.path().string() + "' --store " + server.BaseUrl() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out->append(buffer, n);
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  ASSERT_EQ(std::system((std::string("'") + QLM_EXECUTABLE + "' watch add --below 50 --data-dir '" +
                         dir.path().string() + "' A").c_str()),
            0);
  serve("45.5");
  EXPECT_EQ(qlm("check --notify", &out), 0) << out;
  EXPECT_EQ(out, "A\t香港\t45.5\ttarget\n");
  out.clear();
  EXPECT_EQ(qlm("check --notify", &out), 0) << out;  // the same price: nothing to tell, nothing sent
  EXPECT_EQ(out, "");
  const std::vector<Received> got = service.Notifications();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].summary, "关注的游戏降价了: A");
  EXPECT_EQ(got[0].body, "A: 香港 45.5 元, 达到目标价 50 元");
}

}  // namespace
}  // namespace qlm
