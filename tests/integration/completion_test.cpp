// The bash completion of qlm (packaging/completion/qlm), run in bash with
// bash-completion's helpers, checked against what the built qlm says of
// itself: its subcommands, each one's options, and the region table.
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include "support/region_table.h"

namespace qlm {
namespace {

// Path of bash-completion's main script. SetUp skips every test when it cannot be opened, and
// Complete sources it before the qlm completion file so that the helpers the completion calls are
// defined.
constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// Runs the command through the shell with popen and returns all of its standard output. It returns
// an empty string when popen fails, and pclose's exit status is dropped, so a failing command
// shows only as missing output.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  // Reads in 4096-byte blocks until fread returns 0, appending exactly n bytes each time, so a
  // short last block and any zero bytes are kept.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Wraps text in single quotes for the shell. Each quote inside becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The candidates bash offers for the command line `line` (the cursor at its end).
std::set<std::string> Complete(const std::string& line) {
  // Sets up what bash hands a completion function: COMP_LINE, with COMP_POINT at its end, and
  // COMP_WORDS split on blanks. A line ending in a space gets an extra empty word, so "qlm " gives
  // COMP_WORDS (qlm, "") and COMP_CWORD 1, the new word. It then calls _qlm and prints each reply
  // on its own line.
  const std::string script = std::string("source ") + kBashCompletion + "; source " + Quoted(QLM_COMPLETION_FILE) +
                             "; COMP_LINE=" + Quoted(line) + "; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<< \"$COMP_LINE\"; "
                             "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                             "_qlm; printf '%s\\n' \"${COMPREPLY[@]}\"";
  // Standard error is merged in, so a bash error turns up as an unexpected candidate in the
  // failing comparison instead of vanishing.
  const std::string out = Capture("bash -c " + Quoted(script) + " 2>&1");
  std::set<std::string> words;
  std::size_t start = 0;
  // Splits the output on newlines, dropping empty lines, and the set merges duplicates. For
  // "a\nb\n" it collects a and b, then start reaches the end and the loop stops. The single blank
  // line printf writes for an empty COMPREPLY gives an empty set.
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string word = out.substr(start, end - start);
    if (!word.empty()) words.insert(word);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

// Collects capture group `group` of every match in text; group 0 is the whole match. Repeated
// matches count once.
std::set<std::string> Matches(const std::string& text, const std::regex& pattern, int group = 0) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[group].str());
  }
  return found;
}

class CompletionTest : public ::testing::Test {
 protected:
  // Only checks that bash-completion's script can be opened for reading.
  void SetUp() override {
    if (FILE* file = std::fopen(kBashCompletion, "r")) {
      std::fclose(file);
    } else {
      GTEST_SKIP() << "bash-completion is not installed";
    }
  }
};

TEST_F(CompletionTest, SubcommandsAndTheirOptionsAreWhatQlmSays) {
  // Subcommands are read from qlm's own help: lines indented by two spaces, a lowercase name,
  // spaces, then a lowercase word of description.
  const std::string overview = Capture(std::string("'") + QLM_TOOL_EXECUTABLE + "' --help");
  std::set<std::string> commands = Matches(overview, std::regex("\n  ([a-z]+) +[a-z]"), 1);
  // Requiring at least seven guards against the pattern quietly matching too little; the help text
  // is printed on failure.
  ASSERT_GE(commands.size(), 7u) << overview;
  // At the first word the completion also offers help, --help and --version. After "qlm help" it
  // offers only the subcommands.
  std::set<std::string> expected = commands;
  expected.insert({"help", "--help", "--version"});
  EXPECT_EQ(Complete("qlm "), expected);
  EXPECT_EQ(Complete("qlm help "), commands);

  for (const std::string& command : commands) {
    const std::string usage = Capture(std::string("'") + QLM_TOOL_EXECUTABLE + "' help " + command);
    // Every long option named in a subcommand's help is expected. --help is added because the
    // completion offers it for each subcommand.
    std::set<std::string> options = Matches(usage, std::regex("--[a-z][a-z-]*"));
    options.insert("--help");
    EXPECT_EQ(Complete("qlm " + command + " --"), options) << command;
  }
}

TEST_F(CompletionTest, ValuesOfTheOptions) {
  std::set<std::string> regions;
  // The expected codes come from the program's own region table, so adding a region needs no
  // change here.
  for (const RegionInfo& region : RegionTable()) regions.insert(std::string(region.countryCode));
  // The positional argument A before --region does not stop the option's values being offered.
  EXPECT_EQ(Complete("qlm history A --region "), regions);
  // A lowercase prefix still yields the upper-case codes starting with that letter, so the
  // completion matches without regard to case.
  EXPECT_EQ(Complete("qlm catalogue --region t"), (std::set<std::string>{"TW", "TH", "TR"}));
  EXPECT_EQ(Complete("qlm prices --mode "), (std::set<std::string>{"rmbonly", "sourceonly", "sourceandrmb"}));
  // Only the modes beginning with the typed prefix remain.
  EXPECT_EQ(Complete("qlm prices --mode source"), (std::set<std::string>{"sourceonly", "sourceandrmb"}));
  EXPECT_EQ(Complete("qlm history --format "), (std::set<std::string>{"tsv", "json", "csv"}));
  EXPECT_EQ(Complete("qlm rates --provider "), (std::set<std::string>{"1", "2"}));
  EXPECT_EQ(Complete("qlm catalogue --sort "), (std::set<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(Complete("qlm catalogue --lang "), (std::set<std::string>{"zh", "en"}));
  // qlm watch: its action first, then the options of that action.
  EXPECT_EQ(Complete("qlm watch "), (std::set<std::string>{"add", "remove", "list", "check"}));
  EXPECT_EQ(Complete("qlm watch check --"),
            (std::set<std::string>{"--fetch-rates", "--notify", "--store", "--data-dir", "--help"}));
  EXPECT_EQ(Complete("qlm watch add --"),
            (std::set<std::string>{"--below", "--catalogue", "--force", "--data-dir", "--help"}));
  EXPECT_EQ(Complete("qlm watch remove A --"), (std::set<std::string>{"--data-dir", "--help"}));
  EXPECT_EQ(Complete("qlm watch list --format "), (std::set<std::string>{"tsv", "json"}));
  // --below takes a free value, so nothing is offered.
  EXPECT_EQ(Complete("qlm watch add --below "), std::set<std::string>{});
  // Free text: nothing offered.
  EXPECT_EQ(Complete("qlm catalogue --search "), std::set<std::string>{});
}

}  // namespace
}  // namespace qlm
