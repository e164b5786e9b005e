/*
 * Keeps a single status line at the foot of standard error. Ordinary lines are written above it by
 * erasing and redrawing it, and redraws come at most every 100 ms unless forced. One mutex guards
 * the text, the drawn copy, the shown flag and the draw time, so the ticker thread of
 * ElapsedProgress and the main thread never interleave their writes. ElapsedProgress refreshes an
 * elapsed-seconds text about once a second until it is destroyed, then clears the line. When the
 * object is disabled, Update and Clear do nothing, but Line still writes.
 */
#include "progress.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>

namespace qlm::tool {
namespace {

// Often enough to look alive, seldom enough to cost nothing.
constexpr std::chrono::milliseconds kRedrawInterval{100};
// Back to the line's start and clear it to its end (ECMA-48 "erase in line").
constexpr std::string_view kEraseLine = "\r\x1b[K";

}  // namespace

Progress::Progress(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

Progress::~Progress() { Clear(); }

// An unset TERM counts as able to draw. Only the exact value "dumb" is refused.
bool Progress::ShouldDrawOn(int fd) {
  if (::isatty(fd) != 1) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

void Progress::Update(std::string_view text, bool force) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  text_ = text;
  // text_ is stored before the throttle check, so a skipped update is what the next forced draw or
  // Line shows.
  if (shown_ && text_ == drawn_) return;
  // Drawn with the next update or line when it comes too soon.
  if (!force && shown_ && now - lastDraw_ < kRedrawInterval) return;
  DrawLocked();
  lastDraw_ = now;
}

void Progress::Line(std::string_view line) {
  std::lock_guard lock(mutex_);
  const bool redraw = shown_;
  if (shown_) EraseLocked();
  err_ << line << '\n';
  if (redraw) DrawLocked();
  err_.flush();
}

void Progress::Clear() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  if (shown_) EraseLocked();
  text_.clear();
  err_.flush();
}

// Uses decimal units and truncates. For example, 999999 bytes gives "999 kB", and 1234567 bytes
// gives 12 tenths, so "1.2 MB".
std::string Progress::ByteText(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  if (bytes < 1000 * 1000) return std::to_string(bytes / 1000) + " kB";
  const std::uint64_t tenths = bytes / (100 * 1000);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

void Progress::DrawLocked() {
  err_ << kEraseLine << text_;
  err_.flush();
  drawn_ = text_;
  shown_ = true;
}

void Progress::EraseLocked() {
  err_ << kEraseLine;
  shown_ = false;
}

ElapsedProgress::ElapsedProgress(Progress& progress, std::string text) : progress_(progress) {
  if (!progress_.Enabled()) return;
  // No thread is started when drawing is off. The destructor then only calls Clear, which also
  // does nothing.
  ticker_ = std::jthread([this, text = std::move(text)](std::stop_token stop) {
    const auto start = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The wait's predicate is always false, so each pass ends only by the one-second timeout or by
    // the stop request.
    while (!stop.stop_requested()) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
      progress_.Update(text + ": " + std::to_string(seconds.count()) + " s", true);
      // Wakes at once when the work is done.
      woken.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
    }
  });
}

// The ticker is stopped and joined before Clear, so it cannot redraw the line after it has been
// erased.
ElapsedProgress::~ElapsedProgress() {
  if (ticker_.joinable()) {
    ticker_.request_stop();
    ticker_.join();
  }
  progress_.Clear();
}

}  // namespace qlm::tool
