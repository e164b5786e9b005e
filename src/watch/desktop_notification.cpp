/*
 * Sends a desktop notification over the user's session bus with sd-bus, and builds the one
 * notification that sums up a check's watch alerts. SendDesktopNotification opens a connection of
 * its own, caps each method call at the caller's timeout, asks the service's capabilities through
 * ReadsBodyMarkup, escapes the body only when the service renders markup, then calls Notify.
 * Connection, reply and error are released by scoped owners on every return path.
 * NotifyWatchAlerts joins WatchAlertsNotification to the sending and turns a failure into one
 * warning line.
 */
#include "watch/desktop_notification.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "watch/watch_list.h"
#include "window/region_table.h"

namespace qlm {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kObject = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Notify's replaces_id 0: a new notification; expire_timeout -1: the
// service's own default.
constexpr std::uint32_t kNewNotification = 0;
constexpr std::int32_t kServiceDefaultTimeout = -1;

struct BusUnref {
  // Flushes queued messages before closing, so the handle is released whenever the owning pointer
  // goes out of scope.
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
// sd_bus_error holds its texts until freed.
struct ScopedBusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ScopedBusError() { sd_bus_error_free(&error); }
  // Prefers the error's message, then its name, else the text of the code; sd-bus gives negative
  // errno values, so the sign is dropped first.
  std::string Text(int code) const {
    if (error.message != nullptr) return error.message;
    if (error.name != nullptr) return error.name;
    return std::strerror(code < 0 ? -code : code);
  }
};

// Whether the service renders markup in bodies (capability "body-markup").
bool ReadsBodyMarkup(sd_bus* bus) {
  ScopedBusError error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_call_method(bus, kService, kObject, kInterface, "GetCapabilities", &error.error, &raw, "") < 0) {
    return false;  // Notify says what is wrong, if anything
  }
  std::unique_ptr<sd_bus_message, MessageUnref> reply(raw);
  char** capabilities = nullptr;
  // The strv read allocates the array and each string, so this function must free both, which the
  // loop and the line after it do.
  if (sd_bus_message_read_strv(reply.get(), &capabilities) < 0 || capabilities == nullptr) return false;
  bool markup = false;
  for (char** capability = capabilities; *capability != nullptr; ++capability) {
    // No early break: every string still has to be freed after a match.
    markup = markup || std::string_view(*capability) == "body-markup";
    std::free(*capability);
  }
  std::free(capabilities);
  return markup;
}

}  // namespace

std::string EscapeNotificationMarkup(const std::string& text) {
  std::string out;
  // Escaping only ever lengthens the text, so the input size is a lower bound.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

DesktopNotification WatchAlertsNotification(std::span<const WatchAlert> alerts) {
  DesktopNotification notification;
  // One alert names the game; three alerts give the count, ending in "3 个".
  notification.summary = alerts.size() == 1 ? "关注的游戏降价了: " + alerts.front().name
                                            : "关注的游戏降价了: " + std::to_string(alerts.size()) + " 个";
  // With 13 alerts, 10 lines are written and the trailer below counts the other 3.
  for (std::size_t i = 0; i < alerts.size() && i < kNotifiedAlertLines; ++i) {
    const WatchAlert& alert = alerts[i];
    if (i > 0) notification.body += '\n';
    notification.body += alert.name + ": ";
    // RegionTable is indexed from 0 while regionIndex counts from 1; an index outside
    // 1..kRegionCount adds no region title.
    if (alert.regionIndex >= 1 && alert.regionIndex <= kRegionCount) {
      notification.body += std::string(RegionTable()[static_cast<std::size_t>(alert.regionIndex - 1)].columnTitle) + " ";
    }
    notification.body += alert.cnyText + " 元, ";
    // The target wording needs both a Target alert and a target value; otherwise the new-low mark
    // is written.
    notification.body += alert.kind == WatchAlertKind::Target && alert.targetCny
                             ? "达到目标价 " + FormatCny(*alert.targetCny) + " 元"
                             : std::string(kWatchNewLowMark);
  }
  if (alerts.size() > kNotifiedAlertLines) {
    notification.body += "\n... 另有 " + std::to_string(alerts.size() - kNotifiedAlertLines) + " 个";
  }
  return notification;
}

void NotifyWatchAlerts(std::span<const WatchAlert> alerts, const std::function<void(const std::string& line)>& warn,
                       std::chrono::milliseconds timeout) {
  // No alerts means no bus connection is opened at all.
  if (alerts.empty()) return;
  std::string error;
  if (!SendDesktopNotification(WatchAlertsNotification(alerts), &error, timeout) && warn) {
    warn("no desktop notification: " + error);
  }
}

bool SendDesktopNotification(const DesktopNotification& notification, std::string* error,
                             std::chrono::milliseconds timeout) {
  auto fail = [error](std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return false;
  };
  sd_bus* raw = nullptr;
  // The user's session bus: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus
  // (where a systemd user service finds it).
  int code = sd_bus_open_user(&raw);
  // Owned before the code is tested, so whatever the open call left behind is released on every
  // path.
  std::unique_ptr<sd_bus, BusUnref> bus(raw);
  if (code < 0) return fail(std::string("no session bus: ") + std::strerror(-code));
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // A timeout below one microsecond becomes 1 µs because sd-bus reads 0 as its own default; 0 ms
  // thus gives 1 µs, not the default.
  sd_bus_set_method_call_timeout(bus.get(), static_cast<std::uint64_t>(micros > 0 ? micros : 1));

  // When the capability query fails, the body goes out unescaped.
  const std::string body = ReadsBodyMarkup(bus.get()) ? EscapeNotificationMarkup(notification.body) : notification.body;
  ScopedBusError callError;
  sd_bus_message* reply = nullptr;
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
  code = sd_bus_call_method(bus.get(), kService, kObject, kInterface, "Notify", &callError.error, &reply,
                            "susssasa{sv}i", notification.appName.c_str(), kNewNotification,
                            notification.icon.c_str(), notification.summary.c_str(), body.c_str(), 0, 0,
                            kServiceDefaultTimeout);
  // The reply is owned only so it is freed; nothing is read from it.
  std::unique_ptr<sd_bus_message, MessageUnref> answer(reply);
  if (code < 0) return fail(std::string("the notification service did not take it: ") + callError.Text(code));
  return true;
}

}  // namespace qlm
