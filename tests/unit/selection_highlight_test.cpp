/*
 * Tests the register of lists that get a selection highlight. InstallSelectionHighlight records
 * one target per list name, and a later call for the same list replaces its colours in place. Each
 * call is also passed to the installer, if one is set, together with its post-update flag. Without
 * an installer, only the register changes.
 */
#include "app/selection_highlight.h"
#include "window/window_layout.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qlm {
namespace {

TEST(SelectionHighlight, RegistersEachListOnceWithItsLatestColours) {
  HighlightTargets targets;
  std::vector<std::pair<HighlightTarget, bool>> installed;
  // The installer records every call with its post-update flag, in order.
  targets.SetInstaller([&](const HighlightTarget& target, bool postUpdate) { installed.emplace_back(target, postUpdate); });

  InstallSelectionHighlight(targets, kMainWindow, kGameListName, kHighlightTextColour, kHighlightBackgroundColour, true);
  InstallSelectionHighlight(targets, kMainWindow, "另一个列表", Rgb{1, 2, 3}, Rgb{4, 5, 6}, false);
  // The same list a second time, now with new colours and no post-update.
  InstallSelectionHighlight(targets, kMainWindow, kGameListName, Rgb{0, 0, 0}, Rgb{0, 128, 0}, false);

  const HighlightTarget list{std::string(kMainWindow), std::string(kGameListName), Rgb{0, 0, 0}, Rgb{0, 128, 0}};
  const HighlightTarget other{std::string(kMainWindow), "另一个列表", Rgb{1, 2, 3}, Rgb{4, 5, 6}};
  // The repeated list keeps its first place but carries the latest colours, and the other list
  // comes second.
  EXPECT_EQ(targets.Entries(), (std::vector<HighlightTarget>{list, other}));
  EXPECT_EQ(targets.Find(kGameListName), list);
  EXPECT_EQ(targets.Find("没有"), std::nullopt);
  // Every installation reaches the toolkit, a repeated one too.
  EXPECT_EQ(targets.Installations(), 3);
  ASSERT_EQ(installed.size(), 3u);
  EXPECT_EQ(installed[0].first.backgroundColour, kHighlightBackgroundColour);
  EXPECT_TRUE(installed[0].second);
  // The third call passed on the updated target with false.
  EXPECT_EQ(installed[2], std::make_pair(list, false));
}

TEST(SelectionHighlight, WithoutAToolkitTheTableIsAllThereIs) {
  HighlightTargets targets;
  InstallSelectionHighlight(targets, kMainWindow, kGameListName, kHighlightTextColour, kHighlightBackgroundColour, true);
  ASSERT_TRUE(targets.Find(kGameListName));
  // The default highlight is white text on an RGB 235,106,56 background.
  EXPECT_EQ(targets.Find(kGameListName)->textColour, (Rgb{255, 255, 255}));
  EXPECT_EQ(targets.Find(kGameListName)->backgroundColour, (Rgb{235, 106, 56}));
}

}  // namespace
}  // namespace qlm
