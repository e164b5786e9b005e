#pragma once
// One line of progress on standard error, redrawn in place, for the
// commands that can take a while (a large catalogue, 300 offers over a slow
// network, compacting the history). Drawn only when standard error is a
// terminal: scripts, and whatever reads standard output, see nothing of it.
//
// Thread-safe: workers report while the command's thread waits. Lines that
// others write to standard error while the progress is up go through Line,
// which takes the progress line away first and draws it again after.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

namespace qlm::tool {

class Progress {
 public:
  // `enabled`: whether to draw (see ShouldDrawOn); when false, Update and
  // Clear do nothing and Line only writes its line.
  Progress(std::ostream& err, bool enabled);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Whether the file descriptor is a terminal that can redraw a line (TERM
  // is not "dumb").
  static bool ShouldDrawOn(int fd);

  bool Enabled() const { return enabled_; }

  // Shows `text` (one short line, no line break) in place of the last one:
  // at once with `force`, else at most ten times a second; a text already on
  // the screen is not drawn again.
  void Update(std::string_view text, bool force = false);
  // Writes `line` and a line break, the progress line kept below it.
  void Line(std::string_view line);
  // Takes the progress line away.
  void Clear();

  // "1.4 MB", "812 kB", "95 B": a byte count for a progress text.
  static std::string ByteText(std::uint64_t bytes);

 private:
  void DrawLocked();
  void EraseLocked();

  std::ostream& err_;
  const bool enabled_;
  std::mutex mutex_;
  std::string text_;   // the latest text
  std::string drawn_;  // the text on the screen while shown_
  bool shown_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// While it lives, `progress` shows `text` and the seconds gone by
// ("qlm: compacting QLM.sqlite: 3 s"), redrawn each second from a thread of
// its own; for work that reports nothing until it ends.
class ElapsedProgress {
 public:
  ElapsedProgress(Progress& progress, std::string text);
  ~ElapsedProgress();
  ElapsedProgress(const ElapsedProgress&) = delete;
  ElapsedProgress& operator=(const ElapsedProgress&) = delete;

 private:
  Progress& progress_;
  std::jthread ticker_;
};

}  // namespace qlm::tool
