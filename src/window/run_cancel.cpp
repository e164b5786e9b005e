/*
 * Cancel stops every token handed out so far and replaces the source for later runs; a count of
 * running work shows the cancel control from the first begin to the last end.
 */
#include "window/run_cancel.h"

#include "window/toolkit.h"

namespace qlm {

std::stop_token RunCancel::Token() {
  std::lock_guard lock(sourceMutex_);
  return source_.get_token();
}

void RunCancel::Cancel() {
  std::lock_guard lock(sourceMutex_);
  source_.request_stop();
  source_ = std::stop_source();
}

void RunCancel::RunBegins() {
  std::lock_guard lock(shownMutex_);
  if (running_++ == 0) toolkit_.SetCancelShown(true);
}

void RunCancel::RunEnds() {
  std::lock_guard lock(shownMutex_);
  // The running_ > 0 check stops an unmatched RunEnds from driving the count below zero.
  if (running_ > 0 && --running_ == 0) toolkit_.SetCancelShown(false);
}

}  // namespace qlm
