// The program's command line: the data folder and the two printing options;
// everything else is refused.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace qlm {
namespace {

using Action = CommandLine::Action;

// One parse expectation; dataDir is compared only when the expected action is Run.
struct Case {
  std::vector<std::string> arguments;
  Action action;
  std::string dataDir;
};

TEST(CommandLineTest, ReadsTheOptions) {
  // The rows fix these rules: --data-dir takes the next argument whatever it looks like, or the
  // text after "=". Help wins over version and over an unknown argument. A missing, empty or
  // repeated folder, a stray word, or a near match such as "--data-dirx" is an error.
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
    // Brackets make empty arguments visible in a failure message; for example {"--data-dir="}
    // shows as "[--data-dir=]".
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action) << shown;
    if (c.action == Action::Run) {
      EXPECT_EQ(line.dataDir, c.dataDir) << shown;
    }
    // The error text must be set exactly when the action is Error, and be empty for Run, Help and
    // Version.
    EXPECT_EQ(line.error.empty(), c.action != Action::Error) << shown;
  }
}

TEST(CommandLineTest, ErrorNamesTheArgument) {
  const std::vector<std::string> arguments = {"--platform-thing"};
  // The message is a fixed prefix followed by the argument exactly as given.
  EXPECT_EQ(ParseCommandLine(arguments).error, "unknown argument: --platform-thing");
}

TEST(CommandLineTest, HelpAndVersionTexts) {
  // QLM_VERSION_TEXT must expand to a string literal, because it is joined to its neighbours by
  // adjacent-literal concatenation. The whole notice, down to the last newline, is compared
  // exactly.
  EXPECT_EQ(VersionNotice("quillmarsh"),
            "quillmarsh " QLM_VERSION_TEXT "\n"
            "Copyright (c) 2026 the Quillmarsh authors\n"
            "Licence: MIT\n"
            "Home page: https://github.com/quillmarsh/quillmarsh\n"
            "Report bugs: https://github.com/quillmarsh/quillmarsh/issues\n");
  const std::string usage = UsageText("quillmarsh");
  // Only parts of the usage text are fixed: its first line followed by a blank line, a mention of
  // --version, and a final newline.
  EXPECT_TRUE(usage.starts_with("Usage: quillmarsh [--data-dir DIR]\n\n"));
  EXPECT_NE(usage.find("--version"), std::string::npos);
  EXPECT_EQ(usage.back(), '\n');
}

TEST(CommandLineTest, AGivenDataFolderMustBeAFolder) {
  test::TempDir dir;
  std::string error;
  // An existing folder is accepted, returned in lexically normalized form, marked Given, and
  // leaves the error empty.
  const DataFolderChoice given = ResolveDataFolder(dir.path(), &error);
  EXPECT_EQ(given.folder, dir.path().lexically_normal());
  EXPECT_EQ(given.source, DataFolderSource::Given);
  EXPECT_EQ(error, "");

  // A missing folder yields an empty path, and the error quotes the path so the message names what
  // was not found.
  EXPECT_EQ(ResolveDataFolder(dir / "missing", &error).folder, std::filesystem::path());
  EXPECT_NE(error.find("missing"), std::string::npos);

  test::WriteFileBytes(dir / "file", "x");
  error.clear();
  // The error is cleared first, so the check below sees only the message from refusing a regular
  // file.
  EXPECT_EQ(ResolveDataFolder(dir / "file", &error).folder, std::filesystem::path());
  EXPECT_FALSE(error.empty());
}

// The choice without --data-dir, from a program folder that holds a QLM.ini
// or not, that may be written to or not, and the environment.
TEST(CommandLineTest, DataFolderWithoutDataDir) {
  // The two program folders differ only in that portable holds a QLM.ini.
  test::TempDir dir;
  const std::filesystem::path bare = dir / "bare";
  const std::filesystem::path portable = dir / "portable";
  std::filesystem::create_directories(bare);
  std::filesystem::create_directories(portable);
  test::WriteFileBytes(portable / "QLM.ini", "[EX]\n");
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::filesystem::path program;
    bool writable;
    Env env;
    std::filesystem::path folder;
    DataFolderSource source;
  };
  // From these cases, a writable program folder is used as it is, and so is a read-only one
  // holding QLM.ini. Otherwise XDG_DATA_HOME is used only when it is set, non-empty and absolute,
  // with HOME/.local/share as the next choice. With neither variable set, the program folder is
  // used.
  const Case cases[] = {
      {"build tree", bare, true, {{"HOME", "/home/ann"}}, bare, DataFolderSource::Program},
      {"portable copy, read-only", portable, false, {{"HOME", "/home/ann"}}, portable, DataFolderSource::Program},
      {"installed", bare, false, {{"HOME", "/home/ann"}}, "/home/ann/.local/share/quillmarsh", DataFolderSource::User},
      {"XDG_DATA_HOME", bare, false, {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}}, "/data/quillmarsh",
       DataFolderSource::User},
      {"empty XDG_DATA_HOME", bare, false, {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}},
       "/home/ann/.local/share/quillmarsh", DataFolderSource::User},
      {"relative XDG_DATA_HOME", bare, false, {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "data"}},
       "/home/ann/.local/share/quillmarsh", DataFolderSource::User},
      {"no home at all", bare, false, {}, bare, DataFolderSource::Program},
  };
  for (const Case& c : cases) {
    DataFolderInputs inputs;
    inputs.programFolder = c.program;
    // The environment is a lookup function, so no case reads the real process environment. An
    // absent name gives nullopt, which is distinct from the "empty XDG_DATA_HOME" case, where the
    // name is present with an empty value.
    inputs.environment = [&c](std::string_view name) -> std::optional<std::string> {
      const auto found = c.env.find(std::string(name));
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    // Writability ignores the path it is asked about and answers from the case.
    inputs.writable = [&c](const std::filesystem::path&) { return c.writable; };
    const DataFolderChoice choice = ChooseDataFolder(inputs);
    EXPECT_EQ(choice.folder, c.folder) << c.name;
    EXPECT_EQ(choice.source, c.source) << c.name;
  }
}

TEST(CommandLineTest, TheUsersDataFolderIsMadeOnFirstUse) {
  test::TempDir dir;
  DataFolderInputs inputs;
  inputs.programFolder = dir / "bin";
  inputs.environment = [&dir](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return (dir / "share").string();
    return std::nullopt;
  };
  // Nothing is writable, so the choice must fall to the user's data folder under XDG_DATA_HOME.
  inputs.writable = [](const std::filesystem::path&) { return false; };
  std::string error;
  // An empty given folder means the choice comes from inputs; the chosen folder is then created.
  const DataFolderChoice choice = ResolveDataFolder({}, &error, inputs);
  EXPECT_EQ(choice.folder, dir / "share" / "quillmarsh");
  EXPECT_EQ(choice.source, DataFolderSource::User);
  EXPECT_TRUE(std::filesystem::is_directory(choice.folder));
  // Masking with perms::all keeps only the permission bits, which must be exactly owner_all, so
  // the group and others get no access.
  EXPECT_EQ(std::filesystem::status(choice.folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(DescribeDataFolder(choice), choice.folder.string() + " (the user's data folder)");
  // Made once; a second run finds it.
  EXPECT_EQ(ResolveDataFolder({}, &error, inputs).folder, choice.folder);

  // A data home that is a file: the folder cannot be made, and the run says why.
  test::WriteFileBytes(dir / "file", "x");
  inputs.environment = [&dir](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return (dir / "file").string();
    return std::nullopt;
  };
  error.clear();
  // When XDG_DATA_HOME names a regular file, no folder can be created beneath it, so the result is
  // empty and the error gives the reason.
  EXPECT_EQ(ResolveDataFolder({}, &error, inputs).folder, std::filesystem::path());
  EXPECT_NE(error.find("cannot create the data folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace qlm
