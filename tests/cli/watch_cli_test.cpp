// qlm watch end to end: the built program on a data folder of the test's own,
// its output checked byte for byte; the prices it lists are put into the
// history file directly, as a query would have kept them.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "history/history_database.h"
#include "history/history_types.h"
#include "test_support.h"

namespace qlm {
namespace {

using Outcome = test::CommandOutcome;

class WatchCliTest : public ::testing::Test {
 protected:
  // `qlm watch ACTION --data-dir DIR ARGS...`; `runAs`: a command that runs
  // the tool as another user ("" for none).
  Outcome Watch(const std::string& action, const std::vector<std::string>& args = {}, const std::string& runAs = "") {
    std::string command = runAs + "'" + QLM_EXECUTABLE + "' watch '" + action + "' --data-dir '" +
                          dir_.path().string() + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    return test::RunShellCommand(command, errDir_ / "err");
  }
  std::filesystem::path File() const { return dir_ / "QLM.sqlite"; }

  test::TempDir dir_;
  test::TempDir errDir_;
};

TEST_F(WatchCliTest, ListingNoFileListsNothingAndMakesNone) {
  const Outcome tsv = Watch("list");
  EXPECT_EQ(tsv.status, 0) << tsv.err;
  EXPECT_EQ(tsv.out, "");
  EXPECT_EQ(Watch("list", {"--format", "json"}).out, "[]\n");
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(WatchCliTest, AddListAndRemove) {
  // Names from the data folder's local copy of the catalogue.
  std::filesystem::copy_file(test::TestDataDir() / "catalogue_local" / "origin_data.json", dir_ / "origin_data.json");
  // An id the catalogue does not list is refused, unless forced.
  Outcome added = Watch("add", {"--below", "４５.５", "LOCAL.1", "UNKNOWN.9", "LOCAL.1"});
  EXPECT_EQ(added.status, 1) << added.err;
  EXPECT_EQ(added.out, "");
  EXPECT_EQ(added.err, "qlm: UNKNOWN.9 is not in the catalogue " + (dir_ / "origin_data.json").string() +
                           "; not added (--force adds it all the same)\n");
  added = Watch("add", {"--force", "--below", "45.5", "UNKNOWN.9"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.err, "");
  added = Watch("add", {"LOCAL.2", "LOCAL.1"});
  EXPECT_EQ(added.status, 0);
  EXPECT_EQ(added.err, "qlm: LOCAL.1 is on the watch list already; left as it is\n");

  // LOCAL.1 queried twice (its price fell in region HK below the earlier
  // low, and under its target); LOCAL.2 never.
  {
    HistoryDatabase db(File());
    ASSERT_TRUE(db.IsOpen());
    ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{{1000, "LOCAL.1", "TW", "TWD", "200", "4.4", "45.45"},
                                                               {1000, "LOCAL.1", "US", "USD", "7", "0.14", "50"}}));
    ASSERT_TRUE(db.RecordPrices(std::vector<PriceObservation>{{2000, "LOCAL.1", "HK", "HKD", "40", "1.08", "37.04"},
                                                               {2000, "LOCAL.1", "TW", "TWD", "0", "4.4", "0"}}));
    ASSERT_TRUE(db.RecordWatchChecks(std::vector<WatchCheckRecord>{{"LOCAL.1", 2100, 37.04}}));
  }
  // The time each was added is the clock's: checked for its form, then set aside.
  const std::regex addedTsv("^([^\t]*\t[^\t]*\t[^\t]*\t)\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\t",
                            std::regex::multiline);
  const std::regex addedJson("\"added\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"");
  const Outcome listed = Watch("list");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(std::regex_replace(listed.out, addedTsv, "$1ADDED\t"),
            "LOCAL.1\tLocal Game\t45.5\tADDED\t1970-01-01T00:35:00Z\t1970-01-01T00:33:20Z\t香港\t37.04\t37.04\t香港\t"
            "1970-01-01T00:33:20Z\ttarget,low\n"
            "UNKNOWN.9\t\t45.5\tADDED\t\t\t\t\t\t\t\t\n"
            "LOCAL.2\tFree Bundle\t\tADDED\t\t\t\t\t\t\t\t\n");
  const Outcome json = Watch("list", {"--format", "json"});
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(std::regex_replace(json.out, addedJson, "\"added\":\"ADDED\""),
            "[\n"
            "{\"offerId\":\"LOCAL.1\",\"name\":\"Local Game\",\"target\":\"45.5\",\"added\":\"ADDED\","
            "\"lastCheck\":\"1970-01-01T00:35:00Z\",\"latestQuery\":\"1970-01-01T00:33:20Z\",\"cheapestRegion\":\"香港\","
            "\"cheapestCny\":\"37.04\",\"lowCny\":\"37.04\",\"lowRegion\":\"香港\",\"lowTime\":\"1970-01-01T00:33:20Z\","
            "\"marks\":\"target,low\"},\n"
            "{\"offerId\":\"UNKNOWN.9\",\"name\":null,\"target\":\"45.5\",\"added\":\"ADDED\",\"lastCheck\":null,"
            "\"latestQuery\":null,\"cheapestRegion\":null,\"cheapestCny\":null,\"lowCny\":null,\"lowRegion\":null,"
            "\"lowTime\":null,\"marks\":null},\n"
            "{\"offerId\":\"LOCAL.2\",\"name\":\"Free Bundle\",\"target\":null,\"added\":\"ADDED\",\"lastCheck\":null,"
            "\"latestQuery\":null,\"cheapestRegion\":null,\"cheapestCny\":null,\"lowCny\":null,\"lowRegion\":null,"
            "\"lowTime\":null,\"marks\":null}\n"
            "]\n");

  const Outcome removed = Watch("remove", {"UNKNOWN.9", "NEVER.1"});
  EXPECT_EQ(removed.status, 1);
  EXPECT_EQ(removed.err, "qlm: NEVER.1 is not on the watch list\n");
  EXPECT_EQ(Watch("list").out.find("UNKNOWN.9"), std::string::npos);
}

// Listing only reads: a file or folder the user may not write lists as any.
TEST_F(WatchCliTest, AReadOnlyFileOrFolderListsAsAnyOther) {
  ASSERT_EQ(Watch("add", {"--below", "30", "A"}).status, 0);
  const Outcome writable = Watch("list");
  ASSERT_EQ(writable.status, 0) << writable.err;
  ASSERT_NE(writable.out.find("A\t\t30\t"), std::string::npos) << writable.out;
  // root may write anything: the tool runs as nobody then.
  std::string runAs;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as an ordinary user";
    runAs = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  struct Case {
    const char* name;
    std::filesystem::perms file;
    std::filesystem::perms folder;
  };
  using std::filesystem::perms;
  const Case cases[] = {{"read-only file", perms(0444), perms(0755)}, {"read-only folder", perms(0644), perms(0555)}};
  for (const Case& c : cases) {
    std::filesystem::permissions(File(), c.file);
    std::filesystem::permissions(dir_.path(), c.folder);
    const Outcome listed = Watch("list", {}, runAs);
    EXPECT_EQ(listed.status, 0) << c.name << ": " << listed.err;
    EXPECT_EQ(listed.err, "") << c.name;
    EXPECT_EQ(listed.out, writable.out) << c.name;
    // Writing still says why it cannot.
    const Outcome added = Watch("add", {"B"}, runAs);
    EXPECT_EQ(added.status, 1) << c.name;
    EXPECT_NE(added.err.find("QLM.sqlite: "), std::string::npos) << c.name << ": " << added.err;
    std::filesystem::permissions(dir_.path(), perms(0755));
    std::filesystem::permissions(File(), perms(0644));
  }
}

// A disk with a few kilobytes left: whatever SQLite meets it in (the file,
// its log, its shared memory), the user reads that the disk is full.
TEST_F(WatchCliTest, AFullDiskIsSaidToBeFull) {
  test::TempDir mountPoint;
  const std::string mount = "mount -t tmpfs -o size=256k tmpfs '" + mountPoint.path().string() + "' 2>/dev/null";
  if (::geteuid() != 0 || std::system(mount.c_str()) != 0) GTEST_SKIP() << "no small file system to fill (needs root)";
  struct Unmount {
    std::string point;
    ~Unmount() { std::system(("umount '" + point + "'").c_str()); }
  } unmount{mountPoint.path().string()};
  const std::string data = mountPoint.path().string();
  const auto add = [&](const std::string& id) {
    return test::RunShellCommand("'" + std::string(QLM_EXECUTABLE) + "' watch add --data-dir '" + data + "' '" + id + "'",
                                 errDir_ / "err");
  };
  ASSERT_EQ(add("A").status, 0);
  int refused = 0;
  for (const std::uintmax_t kilobytes : {0, 4, 8, 16, 24, 40, 64}) {
    SCOPED_TRACE(kilobytes);
    // Fill the rest of the disk but `kilobytes`.
    const std::filesystem::path filler = mountPoint / "filler";
    std::filesystem::remove(filler);
    const std::uintmax_t available = std::filesystem::space(mountPoint.path()).available;
    if (available > kilobytes * 1024) test::WriteFileBytes(filler, std::string(available - kilobytes * 1024, '\0'));
    const Outcome outcome = add("B" + std::to_string(kilobytes));
    if (outcome.status == 0) continue;  // it fitted
    ++refused;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("disk full"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("I/O error"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("rollback"), std::string::npos) << outcome.err;
  }
  EXPECT_GT(refused, 0);
}

TEST_F(WatchCliTest, WithoutACatalogueIdsAreAddedWithAWarning) {
  const Outcome added = Watch("add", {"NO.SUCH.1"});
  EXPECT_EQ(added.status, 0);
  EXPECT_EQ(added.err, "qlm: no catalogue to check the ids against (" + (dir_ / "origin_data.json").string() +
                           "); they are added as given\n");
  EXPECT_TRUE(Watch("list").out.starts_with("NO.SUCH.1\t\t\t"));
}

TEST_F(WatchCliTest, AFileThatIsNoDatabaseIsSaidAndLeftAlone) {
  test::WriteFileBytes(File(), "[EX]\n" + std::string(4096, 'x'));
  for (const char* action : {"list", "add", "remove"}) {
    const Outcome outcome = Watch(action, std::string(action) == "list" ? std::vector<std::string>{}
                                                                        : std::vector<std::string>{"A"});
    EXPECT_EQ(outcome.status, 1) << action;
    EXPECT_EQ(outcome.out, "") << action;
    EXPECT_NE(outcome.err.find("QLM.sqlite: "), std::string::npos) << action << ": " << outcome.err;
  }
  EXPECT_EQ(test::ReadFileBytes(File()), "[EX]\n" + std::string(4096, 'x'));
}

}  // namespace
}  // namespace qlm
