// The cancel control of the window's price query and rate fetch: shown while
// any of them runs, and a cancel stops every run started so far only.
#include "window/run_cancel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "window/memory_toolkit.h"

namespace qlm {
namespace {

using ::testing::ElementsAre;

TEST(RunCancel, ShowsWhileAnyRunRunsAndStopsOnlyTheRunsStartedBefore) {
  MemoryToolkit ui;
  RunCancel cancel(ui);
  const std::stop_token query = cancel.Token();
  const std::stop_token fetch = cancel.Token();
  // Two workers overlap: one show, one hide, after the last has ended.
  std::thread first([&] {
    RunCancelShown shown(&cancel);
    std::thread second([&] { RunCancelShown other(&cancel); });
    second.join();
    EXPECT_TRUE(ui.IsCancelShown());
  });
  first.join();
  EXPECT_THAT(ui.CancelShownChanges(), ElementsAre(true, false));

  cancel.Cancel();
  EXPECT_TRUE(query.stop_requested());
  EXPECT_TRUE(fetch.stop_requested());
  // A run started after the cancel runs on.
  EXPECT_FALSE(cancel.Token().stop_requested());

  // Ending early (before the list is enabled) hides it once.
  {
    RunCancelShown shown(&cancel);
    shown.End();
    EXPECT_FALSE(ui.IsCancelShown());
  }
  EXPECT_THAT(ui.CancelShownChanges(), ElementsAre(true, false, true, false));
  RunCancelShown none(nullptr);  // no control: nothing happens
}

}  // namespace
}  // namespace qlm
