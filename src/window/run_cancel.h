#pragma once
// What stops the window's long work (the price query, the rate fetch): the
// cancel control beside the progress text, and Esc. The two kinds of work
// share the label "price" and so share the control: it shows while at least
// one of them runs, and a cancel asked stops every one that runs.
//
// Threads: Token and Cancel run on the user-interface thread (the handler
// of CancelAsked); RunBegins and RunEnds on the workers. Only workers show
// and hide the control, one after the other, so a show and a hide can never
// land in the wrong order; the user-interface thread never waits for them.
#include <mutex>
#include <stop_token>

namespace qlm {

class Toolkit;

class RunCancel {
 public:
  // `toolkit` must outlive this object.
  explicit RunCancel(Toolkit& toolkit) : toolkit_(toolkit) {}
  RunCancel(const RunCancel&) = delete;
  RunCancel& operator=(const RunCancel&) = delete;

  // The token of a run about to start: Cancel stops it.
  std::stop_token Token();
  // Stops every run started so far; runs started later get a fresh token.
  void Cancel();

  // On a run's worker, at its start and at its end (before the controls it
  // disabled are enabled again): the control shows while any run is between
  // the two.
  void RunBegins();
  void RunEnds();

 private:
  Toolkit& toolkit_;
  std::mutex sourceMutex_;
  std::stop_source source_;
  // Held across the toolkit calls; workers only take it.
  std::mutex shownMutex_;
  int running_ = 0;
};

// RunBegins on construction and RunEnds on End or destruction, whichever
// comes first; nothing with no RunCancel.
class RunCancelShown {
 public:
  explicit RunCancelShown(RunCancel* cancel) : cancel_(cancel) {
    if (cancel_ != nullptr) cancel_->RunBegins();
  }
  ~RunCancelShown() { End(); }
  RunCancelShown(const RunCancelShown&) = delete;
  RunCancelShown& operator=(const RunCancelShown&) = delete;
  void End() {
    if (cancel_ != nullptr) cancel_->RunEnds();
    cancel_ = nullptr;
  }

 private:
  RunCancel* cancel_;
};

}  // namespace qlm
