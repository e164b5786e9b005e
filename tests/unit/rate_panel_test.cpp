#include "rates/rate_panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "window/memory_toolkit.h"
#include "window/window_layout.h"
#include "test_support.h"

namespace qlm {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using ::testing::IsEmpty;

constexpr CivilDate kAugustFifth{2020, 8, 5};

std::string Caption(std::string_view time) { return std::string(kRateTimeCaption) + std::string(time); }

// The 24 box names in region order, for filling and reading the panel.
std::vector<std::string> BoxTexts(const MemoryToolkit& toolkit) {
  std::vector<std::string> texts;
  for (const RateBoxRow& row : RateBoxTable()) texts.push_back(toolkit.Text(row.editBox));
  return texts;
}

class RatePanelTest : public ::testing::Test {
 protected:
  RatePanel Panel() { return RatePanel(toolkit_, file_, [] { return kAugustFifth; }); }

  TempDir dir_;
  std::filesystem::path file_ = SettingsFilePath(dir_.path());
  MemoryToolkit toolkit_;
};

TEST(RateBoxTable, FollowsTheRegionTableAndTheLayout) {
  const auto& table = RateBoxTable();
  ASSERT_EQ(table.size(), 24u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const RegionInfo& region = RegionTable()[i];
    EXPECT_EQ(table[i].code, region.currencyCode);
    EXPECT_EQ(table[i].editBox, region.rateBox);
    EXPECT_EQ(table[i].labelText, region.rateLabel);
    EXPECT_EQ(table[i].boxHeight, 16);
    const ControlLayout* label = FindMainWindowControl(table[i].label);
    ASSERT_NE(label, nullptr) << table[i].code;
    EXPECT_EQ(label->text, region.rateLabel);
  }
  // The last screen column holds UYU, MYR and VND, whose labels are not
  // numbered in region order; two boxes are one pixel wider.
  EXPECT_EQ(table[0].label, "标签1");
  EXPECT_EQ(table[19].code, "MYR");
  EXPECT_EQ(table[19].label, "标签22");
  EXPECT_EQ(table[19].labelLeft, 663);
  EXPECT_EQ(table[19].labelTop, 49);
  EXPECT_EQ(table[19].boxLeft, 717);
  EXPECT_EQ(table[19].boxTop, 49);
  EXPECT_EQ(table[23].label, "标签20");
  EXPECT_EQ(table[17].labelLeft, 459);
  EXPECT_EQ(table[18].boxWidth, 33);
  EXPECT_EQ(table[20].boxWidth, 33);
  EXPECT_EQ(table[21].boxWidth, 32);
}

TEST(RateDate, IsWrittenWithoutLeadingZeros) {
  EXPECT_EQ(FormatRateDate({2020, 8, 5}), "2020/8/5");
  EXPECT_EQ(FormatRateDate({2021, 12, 31}), "2021/12/31");
  EXPECT_EQ(FormatRateDate({1999, 1, 10}), "1999/1/10");
  const CivilDate today = LocalToday();
  EXPECT_GE(today.year, 2024);
  EXPECT_TRUE(today.month >= 1 && today.month <= 12);
  EXPECT_TRUE(today.day >= 1 && today.day <= 31);
}

TEST_F(RatePanelTest, WithoutSettingsFileBoxesStayEmptyAndTimeIsNone) {
  Panel().LoadRates();
  EXPECT_EQ(BoxTexts(toolkit_), std::vector<std::string>(24, ""));
  EXPECT_EQ(toolkit_.Text(kRateGroup), Caption("无"));
  EXPECT_FALSE(std::filesystem::exists(file_));  // loading never creates the file
  EXPECT_THAT(toolkit_.UnknownNames(), IsEmpty());
}

TEST_F(RatePanelTest, HandWrittenFileLoadsItsKeysOnly) {
  WriteFileBytes(file_, "; typed by hand\n[Endpoints]\nStoreApi=http://127.0.0.1:1\n[ex]\nusd = 6.9\nJPY=\nEUR=abc\n");
  Panel().LoadRates();
  std::vector<std::string> expected(24, "");
  expected[7] = "6.9";  // USD; names compare without regard to case, values are trimmed
  expected[8] = "abc";  // not a number, loaded unchanged
  EXPECT_EQ(BoxTexts(toolkit_), expected);
  EXPECT_EQ(toolkit_.Text(kRateGroup), Caption("无"));
}

TEST_F(RatePanelTest, FirstSaveWritesTheRatesInRegionOrderThenTheDate) {
  for (const RateBoxRow& row : RateBoxTable()) toolkit_.SetText(row.editBox, "1.5");
  toolkit_.SetText("日元_edit", "15.49");
  toolkit_.SetText("乌拉圭比索_edit", "");  // an empty box is written as an empty value

  EXPECT_TRUE(Panel().SaveRates());

  std::string expected = "[EX]\r\n";
  for (const RateBoxRow& row : RateBoxTable()) {
    const std::string value = row.code == "JPY" ? "15.49" : row.code == "UYU" ? "" : "1.5";
    expected += std::string(row.code) + "=" + value + "\r\n";
  }
  expected += "Time=2020/8/5\r\n";
  EXPECT_EQ(ReadFileBytes(file_), expected);
  EXPECT_EQ(toolkit_.Text(kRateGroup), Caption("2020/8/5"));

  // And back: a fresh panel shows what was saved, the empty box included.
  MemoryToolkit other;
  RatePanel(other, file_).LoadRates();
  EXPECT_EQ(BoxTexts(other), BoxTexts(toolkit_));
  EXPECT_EQ(other.Text("乌拉圭比索_edit"), "");
  EXPECT_EQ(other.Text(kRateGroup), Caption("2020/8/5"));
}

TEST_F(RatePanelTest, SaveChangesOnlyTheRateLinesOfAnExistingFile) {
  const std::string before =
      "; settings\n"
      "[Endpoints]\n"
      "StoreApi=http://127.0.0.1:9\n"
      "\n"
      "[EX]\n"
      "TWD=4.0\n"
      "Time=2019/1/2\n"
      "Extra=kept\n"
      "[Other]\n"
      "USD=not a rate\n";
  WriteFileBytes(file_, before);
  Panel().LoadRates();
  toolkit_.SetText("新台币_edit", "4.43");
  toolkit_.SetText("港币_edit", "1.1");

  EXPECT_TRUE(Panel().SaveRates());

  std::string newKeys;
  for (const RateBoxRow& row : RateBoxTable()) {
    if (row.code == "TWD") continue;
    newKeys += std::string(row.code) + "=" + (row.code == "HKD" ? "1.1" : "") + "\n";
  }
  const std::string after =
      "; settings\n"
      "[Endpoints]\n"
      "StoreApi=http://127.0.0.1:9\n"
      "\n"
      "[EX]\n"
      "TWD=4.43\n"
      "Time=2020/8/5\n"
      "Extra=kept\n" +
      newKeys +
      "[Other]\n"
      "USD=not a rate\n";
  EXPECT_EQ(ReadFileBytes(file_), after);
  EXPECT_EQ(toolkit_.Text(kRateGroup), Caption("2020/8/5"));
}

// What a fetch saves: only the rates it got, the others keep the file's
// lines; with none, the file and its date stay as they were.
TEST_F(RatePanelTest, SaveOfSomeRatesKeepsTheOthersAndWithoutAnyTheFile) {
  const std::string before = "[EX]\r\nTWD=4.43\r\nJPY=20.49\r\nKRW=183.52\r\nTime=2019/1/2\r\n";
  WriteFileBytes(file_, before);
  Panel().LoadRates();
  std::array<bool, kRegionCount> fetched{};
  EXPECT_TRUE(Panel().SaveRates(fetched));
  EXPECT_EQ(ReadFileBytes(file_), before);
  EXPECT_EQ(toolkit_.Text(kRateGroup), Caption("2019/1/2"));

  toolkit_.SetText("新台币_edit", "4.5");
  toolkit_.SetText("日元_edit", "0");  // what a failed currency's box would have said once
  fetched[0] = true;                   // TWD only
  EXPECT_TRUE(Panel().SaveRates(fetched));
  EXPECT_EQ(ReadFileBytes(file_), "[EX]\r\nTWD=4.5\r\nJPY=20.49\r\nKRW=183.52\r\nTime=2020/8/5\r\n");
  EXPECT_EQ(toolkit_.Text(kRateGroup), Caption("2020/8/5"));
}

TEST_F(RatePanelTest, BoxTextThatIsNotOneLineIsStoredOnOneLine) {
  toolkit_.SetText("美元_edit", "6.9\r\n[EX]\nTWD=666");
  ASSERT_TRUE(Panel().SaveRates());
  MemoryToolkit other;
  RatePanel(other, file_).LoadRates();
  EXPECT_EQ(other.Text("美元_edit"), "6.9  [EX] TWD=666");
  EXPECT_EQ(other.Text("新台币_edit"), "");
}

// The temporary file's name is longer than the target's, so a target whose
// name nearly fills the file system's limit cannot be replaced, for any user.
TEST(RatePanelSave, FailedSaveKeepsTheOldFileAndShowsItsDate) {
  TempDir dir;
  const auto file = dir / (std::string(240, 'q') + ".ini");
  const std::string old_text = "[EX]\r\nTWD=4.43\r\nTime=2019/1/2\r\n";
  WriteFileBytes(file, old_text);
  MemoryToolkit toolkit;
  toolkit.SetText("新台币_edit", "9");
  RatePanel panel(toolkit, file, [] { return kAugustFifth; });

  EXPECT_FALSE(panel.SaveRates());
  EXPECT_EQ(ReadFileBytes(file), old_text);
  EXPECT_EQ(toolkit.Text(kRateGroup), Caption("2019/1/2"));

  // Into a folder that does not exist: nothing written, and no date to show.
  RatePanel nowhere(toolkit, dir / "missing" / "QLM.ini", [] { return kAugustFifth; });
  EXPECT_FALSE(nowhere.SaveRates());
  EXPECT_EQ(toolkit.Text(kRateGroup), Caption("无"));
}

// While alive, the process acts as the unprivileged user "nobody", so that
// root can show what a user without write permission sees. Root keeps its
// real ids and takes its effective ones back afterwards.
class ActingAsNobody {
 public:
  static constexpr uid_t kNobody = 65534;
  ActingAsNobody() { ok_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0; }
  ~ActingAsNobody() {
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST_F(RatePanelTest, ReadOnlySettingsFileIsNotReplaced) {
  const std::string old_text = "[EX]\r\nTWD=4.43\r\nTime=2019/1/2\r\n";
  WriteFileBytes(file_, old_text);
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  // The folder would allow the rename that replaces the file.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  toolkit_.SetText("新台币_edit", "9");

  bool saved = true;
  if (::geteuid() == 0) {
    // Root may write any file, so the save is made as a user who may not.
    ActingAsNobody nobody;
    if (!nobody.ok()) {
      GTEST_SKIP() << "cannot act as an unprivileged user";
    }
    saved = Panel().SaveRates();
  } else {
    saved = Panel().SaveRates();
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadFileBytes(file_), old_text);
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(after.st_uid, ::getuid());
  EXPECT_EQ(toolkit_.Text(kRateGroup), Caption("2019/1/2"));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(RatePanelTest, ReplacedSettingsFileKeepsItsModeAndOwner) {
  WriteFileBytes(file_, "[EX]\r\nTWD=4.43\r\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  // Root may hand the file to another user; the save must then keep that owner.
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? ActingAsNobody::kNobody : ::getuid();
  const gid_t group = root ? ActingAsNobody::kNobody : ::getgid();
  if (root) {
    ASSERT_EQ(::chown(file_.c_str(), owner, group), 0);
  }
  toolkit_.SetText("新台币_edit", "9");

  ASSERT_TRUE(Panel().SaveRates());
  EXPECT_THAT(ReadFileBytes(file_), ::testing::HasSubstr("TWD=9"));
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, owner);
  EXPECT_EQ(after.st_gid, group);
}

TEST_F(RatePanelTest, SingleKeyOperations) {
  WriteFileBytes(file_, "[EX]\nGBP=8.9\n");
  Panel().LoadRateBox("GBP", "英镑_edit");
  EXPECT_EQ(toolkit_.Text("英镑_edit"), "8.9");
  Panel().LoadRateBox("CAD", "加元_edit");
  EXPECT_EQ(toolkit_.Text("加元_edit"), "");

  EXPECT_TRUE(Panel().WriteRateSetting("CAD", "5.2"));
  EXPECT_EQ(ReadFileBytes(file_), "[EX]\nGBP=8.9\nCAD=5.2\n");
  EXPECT_FALSE(Panel().WriteRateSetting("CAD", "a\nb"));
  EXPECT_EQ(ReadFileBytes(file_), "[EX]\nGBP=8.9\nCAD=5.2\n");

  Panel().ShowRateTime();
  EXPECT_EQ(toolkit_.Text(kRateGroup), Caption("无"));
  EXPECT_TRUE(Panel().WriteRateSetting("Time", "2021/3/4"));
  Panel().ShowRateTime();
  EXPECT_EQ(toolkit_.Text(kRateGroup), Caption("2021/3/4"));
}

}  // namespace
}  // namespace qlm
