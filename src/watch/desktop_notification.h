#pragma once
// A desktop notification through the freedesktop notification service
// (org.freedesktop.Notifications, freedesktop.org desktop notifications protocol 1.2)
// on the user's session bus, over systemd's sd-bus.
//
// Threads: any; each call opens a connection of its own and closes it.
#include <chrono>
#include <functional>
#include <span>
#include <string>

#include "watch/watch_alerts.h"

namespace qlm {

struct DesktopNotification {
  std::string appName = "Quillmarsh";
  std::string icon = "quillmarsh";  // the icon the package installs
  std::string summary;              // plain text
  std::string body;                 // plain text; escaped for a service that reads markup
};

// Hands `notification` to the service: true once it has accepted it. False,
// with the reason in `error`, when there is no session bus (no
// DBUS_SESSION_BUS_ADDRESS and no $XDG_RUNTIME_DIR/bus), no service on it,
// or the service refused; nothing waits longer than `timeout`.
bool SendDesktopNotification(const DesktopNotification& notification, std::string* error,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The one notification that sums up a check's alerts: how many games got
// cheaper, then a line per game (at most kNotifiedAlertLines, the rest
// counted): its name, the cheapest region and yuan, and why.
inline constexpr std::size_t kNotifiedAlertLines = 10;
DesktopNotification WatchAlertsNotification(std::span<const WatchAlert> alerts);

// Sends WatchAlertsNotification of `alerts` (nothing when there are none).
// When it cannot be sent, `warn` gets one line that says why, and the caller
// goes on: a check without a desktop still prints its alerts.
void NotifyWatchAlerts(std::span<const WatchAlert> alerts, const std::function<void(const std::string& line)>& warn,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

// `text` with "&", "<" and ">" written as entities: the body markup of the
// protocol is a small subset of HTML, and a game's name is outside text.
std::string EscapeNotificationMarkup(const std::string& text);

}  // namespace qlm
