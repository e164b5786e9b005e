// Where the installed programs keep their data: both programs started from a
// program folder they may not write to use $XDG_DATA_HOME/quillmarsh, and a
// portable folder that holds a QLM.ini keeps using it. The programs run as
// built (copied into the folder), against a simulator on the loopback.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "store_server_test.h"
#include "test_support.h"

namespace qlm {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using Outcome = test::CommandOutcome;  // `out` holds standard error too

class DataFolderTest : public test::StoreServerTest {
 protected:
  void SetUp() override {
    StartStore();
    if (HasFatalFailure()) return;
    // The user the programs run as must reach the folders; root writes
    // anywhere, so then they run as nobody.
    fs::permissions(root_.path(), fs::perms(0755));
    fs::create_directories(program_);
    fs::create_directories(dataHome_);
    fs::permissions(dataHome_, fs::perms(0777));
    if (::geteuid() == 0) {
      if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
      runAs_ = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
  }

  // Copies a built program into the program folder (the folder it sees as
  // its own is where its file is, links resolved).
  void Install(const fs::path& program) { fs::copy_file(program, program_ / program.filename()); }

  void SealProgramFolder() { fs::permissions(program_, fs::perms(0555)); }

  Outcome Run(const std::string& program, const std::vector<std::string>& args) {
    std::string command = runAs_ + "env XDG_DATA_HOME='" + dataHome_.string() + "' HOME=/nonexistent QT_QPA_PLATFORM=offscreen '" +
                          (program_ / program).string() + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " 2>&1";
    return test::RunShellCommand(command);
  }

  std::vector<std::string> ProgramFolderFiles() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(program_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir root_;
  fs::path program_ = root_ / "bin";
  fs::path dataHome_ = root_ / "data-home";
  fs::path userFolder_ = dataHome_ / "quillmarsh";
  std::string runAs_;
};

TEST_F(DataFolderTest, AReadOnlyProgramFolderKeepsTheDataInTheUsersDataFolder) {
  Install(QLM_TOOL_EXECUTABLE);
  SealProgramFolder();
  if (runAs_.empty() && ::access(program_.c_str(), W_OK) == 0) GTEST_SKIP() << "the folder stays writable";

  Outcome outcome = Run("qlm", {"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.out, HasSubstr("\nData folder: " + userFolder_.string() + " (the user's data folder)\n"));

  // The rates and their history go there; the folder is made on first use.
  outcome = Run("qlm", {"rates", "--provider-url", server_->BaseUrl(), "--save"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_TRUE(fs::is_regular_file(userFolder_ / "QLM.ini")) << outcome.out;
  EXPECT_TRUE(fs::is_regular_file(userFolder_ / "QLM.sqlite"));
  EXPECT_EQ(fs::status(userFolder_).permissions() & fs::perms::all, fs::perms::owner_all);

  // The price query reads those rates and keeps its run there too.
  const std::string id = server_->Data().offers.front().offerId;
  outcome = Run("qlm", {"prices", "--store", server_->BaseUrl(), id});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  outcome = Run("qlm", {"history", id});
  EXPECT_EQ(outcome.status, 0) << outcome.out;

  // The catalogue's local copy is read from there when the store is away.
  test::WriteFileBytes(userFolder_ / "origin_data.json", test::ReadFileBytes(test::TestDataDir() / "catalogue_local" / "origin_data.json"));
  outcome = Run("qlm", {"catalogue", "--store", "http://127.0.0.1:1", "--columns", "0"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("LOCAL.1\n"));

  EXPECT_EQ(ProgramFolderFiles(), std::vector<std::string>{"qlm"});

#ifdef QLM_WINDOW_EXECUTABLE
  if (!fs::exists(QLM_WINDOW_EXECUTABLE)) GTEST_SKIP() << "the window program is not built here";
  fs::permissions(program_, fs::perms(0755));
  Install(QLM_WINDOW_EXECUTABLE);
  SealProgramFolder();
  outcome = Run("quillmarsh", {"--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_THAT(outcome.out, HasSubstr("\nData folder: " + userFolder_.string() + " (the user's data folder)\n"));
#endif
}

TEST_F(DataFolderTest, APortableFolderWithItsOwnSettingsKeepsUsingThem) {
  Install(QLM_TOOL_EXECUTABLE);
  // Rates of 1 for every currency.
  std::string ini = "[EX]\n";
  for (const char* code : {"TWD", "HKD", "KRW", "SGD", "JPY", "RUB", "THB", "USD", "EUR", "GBP", "AUD", "PLN",
                           "SEK", "NOK", "BRL", "INR", "ZAR", "CAD", "PHP", "MYR", "ARS", "TRY", "VND", "UYU"}) {
    ini += std::string(code) + "=1\n";
  }
  test::WriteFileBytes(program_ / "QLM.ini", ini);
  SealProgramFolder();

  Outcome outcome = Run("qlm", {"--help"});
  EXPECT_THAT(outcome.out, HasSubstr("\nData folder: " + program_.string() + " (the program's own folder)\n"));
  // Its rates are the ones a query uses (none in the user's folder).
  outcome = Run("qlm", {"prices", "--store", server_->BaseUrl(), server_->Data().offers.front().offerId});
  EXPECT_THAT(outcome.out, ::testing::Not(HasSubstr("请先更新/手动输入汇率")));
  // The sealed folder takes no history, nor a run waiting beside it: the
  // query says its prices were not kept, with exit status 1.
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  EXPECT_THAT(outcome.out, HasSubstr("qlm: this query's prices were not kept"));
  EXPECT_FALSE(fs::exists(userFolder_));
}

}  // namespace
}  // namespace qlm
