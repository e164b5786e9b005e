/*
 * Turns stored times (whole seconds since 1970 UTC) into UTC or local-time texts through the C
 * library's reentrant conversions, and reads the clock in those seconds.
 */
#include "history/history_types.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qlm {
namespace {

std::string Format(std::int64_t timeUtc, bool local, const char* pattern) {
  const auto seconds = static_cast<std::time_t>(timeUtc);
  std::tm parts{};
  // A time the C library cannot break into parts gives an empty text rather than a failure.
  if ((local ? localtime_r(&seconds, &parts) : gmtime_r(&seconds, &parts)) == nullptr) return {};
  char text[64];
  // strftime answers 0 when the text would not fit in 64 bytes, which gives an empty string.
  const std::size_t length = std::strftime(text, sizeof text, pattern, &parts);
  return std::string(text, length);
}

}  // namespace

std::string FormatUtcTimestamp(std::int64_t timeUtc) { return Format(timeUtc, false, "%Y-%m-%dT%H:%M:%SZ"); }
std::string FormatLocalDate(std::int64_t timeUtc) { return Format(timeUtc, true, "%Y-%m-%d"); }
std::string FormatLocalMinute(std::int64_t timeUtc) { return Format(timeUtc, true, "%Y-%m-%d %H:%M"); }

std::int64_t NowUtc() {
  // Cut to whole seconds, as the database stores times.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace qlm
