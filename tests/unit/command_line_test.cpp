// The program's command line: the data folder and the two printing options;
// everything else is refused.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace qlm {
namespace {

using Action = CommandLine::Action;

struct Case {
  std::vector<std::string> arguments;
  Action action;
  std::string dataDir;
};

TEST(CommandLineTest, ReadsTheOptions) {
  const std::vector<Case> cases = {
      {{}, Action::Run, ""},
      {{"--data-dir", "/tmp/demo"}, Action::Run, "/tmp/demo"},
      {{"--data-dir=rel/dir"}, Action::Run, "rel/dir"},
      {{"--data-dir", "--help"}, Action::Run, "--help"},  // the folder's name, however odd
      {{"--help"}, Action::Help, ""},
      {{"-h"}, Action::Help, ""},
      {{"--version"}, Action::Version, ""},
      {{"-v"}, Action::Version, ""},
      {{"--version", "--help"}, Action::Help, ""},
      {{"--bogus", "--help"}, Action::Help, ""},  // help answers even next to a mistake
      {{"--bogus"}, Action::Error, ""},
      {{"extra"}, Action::Error, ""},
      {{"--data-dir"}, Action::Error, ""},
      {{"--data-dir="}, Action::Error, ""},
      {{"--data-dir", "a", "--data-dir", "b"}, Action::Error, ""},
      {{"--data-dirx"}, Action::Error, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action) << shown;
    if (c.action == Action::Run) {
      EXPECT_EQ(line.dataDir, c.dataDir) << shown;
    }
    EXPECT_EQ(line.error.empty(), c.action != Action::Error) << shown;
  }
}

TEST(CommandLineTest, ErrorNamesTheArgument) {
  const std::vector<std::string> arguments = {"--platform-thing"};
  EXPECT_EQ(ParseCommandLine(arguments).error, "unknown argument: --platform-thing");
}

TEST(CommandLineTest, HelpAndVersionTexts) {
  EXPECT_EQ(VersionLine("quillmarsh"), "quillmarsh " QLM_VERSION_TEXT "\n");
  const std::string usage = UsageText("quillmarsh");
  EXPECT_TRUE(usage.starts_with("usage: quillmarsh [--data-dir DIR]\n"));
  EXPECT_NE(usage.find("--version"), std::string::npos);
  EXPECT_EQ(usage.back(), '\n');
}

TEST(CommandLineTest, DataFolderIsTheGivenOneOrTheExecutablesFolder) {
  test::TempDir dir;
  std::string error;
  EXPECT_EQ(ResolveDataFolder(dir.path(), &error), dir.path().lexically_normal());
  EXPECT_EQ(error, "");

  EXPECT_EQ(ResolveDataFolder({}, &error), ExecutableFolder());
  EXPECT_TRUE(std::filesystem::is_directory(ExecutableFolder()));

  EXPECT_EQ(ResolveDataFolder(dir / "missing", &error), std::filesystem::path());
  EXPECT_NE(error.find("missing"), std::string::npos);

  test::WriteFileBytes(dir / "file", "x");
  error.clear();
  EXPECT_EQ(ResolveDataFolder(dir / "file", &error), std::filesystem::path());
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qlm
