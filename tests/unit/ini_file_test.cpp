/*
 * Tests IniFile, which holds INI text in memory, finds keys with case-insensitive section and key
 * names, and edits only the lines a write touches; also tests ReadProfileString and
 * WriteProfileString, which read or change one key of a file on disk. The table-driven cases pair
 * input text with the lookup or edited text expected from it. The file tests run in a TempDir and
 * check that a save either replaces the whole file or leaves the old one untouched. They also
 * check that stray temporary files get removed, and that permissions and symlinks survive a save.
 */
#include "support/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "test_support.h"

namespace qlm {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Counts the entries directly in `folder`, without descending; the save tests use it to show that
// no temporary file was left next to the target.
int FileCount(const fs::path& folder) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

// A nullopt expectation means the key was not found, which differs from an empty value: "flag"
// with no '=' and "A=" both give "". Matching ignores case, so "ex"/"usd" find "[EX]"/"USD", and
// only the first matching section and the first matching key count.
TEST(IniFile, ReadsLikeTheProfileFunctions) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"[EX]\r\nUSD=6.9\r\n", "ex", "usd", "6.9"},
      {"[EX]\nA=1\nA=2\n", "EX", "A", "1"},                            // first key wins
      {"[EX]\nA=1\n[Other]\n[ex]\nA=2\nB=3\n", "EX", "A", "1"},         // first section wins
      {"[EX]\nA=1\n[Other]\n[ex]\nA=2\nB=3\n", "EX", "B", std::nullopt},
      {"  [ EX ]  \n  A  =  1 2  \t\n", "EX", "A", "1 2"},
      {"[EX]\nA=\"x y\"\n", "EX", "A", "x y"},
      {"[EX]\nA='z'\n", "EX", "A", "z"},
      {"[EX]\nA=\"q\n", "EX", "A", "\"q"},                             // unpaired quote stays
      {"[EX]\nA=\"a\"b\"\n", "EX", "A", "a\"b"},                       // one pair only
      {"[EX]\nA=\"\"\n", "EX", "A", ""},
      {"[EX]\n;A=1\n  ; B=2\nA=3\n", "EX", "A", "3"},
      {"[EX]\n;A=1\n  ; B=2\nA=3\n", "EX", "B", std::nullopt},
      {"\xEF\xBB\xBF[EX]\r\nTime=2020/8/5\r\n", "EX", "Time", "2020/8/5"},
      {"[EX]\nTime=x", "EX", "Time", "x"},
      {"[EX]\rTime=x\r", "EX", "Time", std::nullopt},                     // a lone CR ends no line
      {"[Other]\nA=1\n", "EX", "A", std::nullopt},
      {"[EX]\nflag\n", "EX", "flag", ""},
      {"A=1\n[EX]\n", "EX", "A", std::nullopt},
      {"[EX]\nA=1=2\n", "EX", "A", "1=2"},
      {"[EX] ; rates\nA=1\n", "EX", "A", "1"},
      {"[EX]\n汇率=1\n", "EX", "汇率", "1"},
      {"[EX]\nA=\n", "EX", "A", ""},
      {"", "EX", "A", std::nullopt},
  };
  for (const auto& c : cases) {
    const IniFile ini = IniFile::FromText(c.text);
    EXPECT_EQ(ini.Find(c.section, c.key), c.expected) << c.text;
    // Reading never changes the text: the BOM, CR LF or lone CR, comments, duplicates and a
    // missing final line end all come back byte for byte.
    EXPECT_EQ(ini.Text(), c.text);
  }
}

// A write replaces the value in place when the key exists. Otherwise it adds the key after the
// section's last key line, which puts it before blank lines and comments, or it adds a new section
// at the end. New lines take the first line end found in the text, and "\r\n" when there is none.
// Text without a final line end gets one before anything is added.
TEST(IniFile, WritesOnlyTheLinesItMust) {
  struct Case {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  };
  const Case cases[] = {
      {"", "EX", "TWD", "4.43", "[EX]\r\nTWD=4.43\r\n"},
      {"[EX]\r\nTWD=1\r\nHKD=2\r\n", "ex", "TWD", "3", "[EX]\r\nTWD=3\r\nHKD=2\r\n"},
      {"[EX]\nA=1\n\n[Next]\nB=2\n", "EX", "C", "3", "[EX]\nA=1\nC=3\n\n[Next]\nB=2\n"},
      {"[EX]\nA=1", "EX", "B", "2", "[EX]\nA=1\nB=2\n"},
      {"; settings\r\n[Endpoints]\r\nStoreApi=x\r\n", "EX", "Time", "2020/8/5",
       "; settings\r\n[Endpoints]\r\nStoreApi=x\r\n[EX]\r\nTime=2020/8/5\r\n"},
      {"[A]\r\nk=v", "EX", "T", "1", "[A]\r\nk=v\r\n[EX]\r\nT=1\r\n"},
      {"\xEF\xBB\xBF[EX]\r\nA=1\r\n", "EX", "A", "2", "\xEF\xBB\xBF[EX]\r\nA=2\r\n"},
      {"[EX]\r\n", "EX", "A", "", "[EX]\r\nA=\r\n"},
      {"[EX]\r\nA=1\r\n\r\n; next\r\n[O]\r\n", "EX", "B", "2", "[EX]\r\nA=1\r\nB=2\r\n\r\n; next\r\n[O]\r\n"},
      {"  [ex]  \r\n  A = 1 ; x\r\n", "EX", "B", "2", "  [ex]  \r\n  A = 1 ; x\r\nB=2\r\n"},
      {"[EX]\nA=1\n[EX]\nA=1\n", "EX", "A", "2", "[EX]\nA=2\n[EX]\nA=1\n"},
      {"[EX]\nA=1\r\n", "EX", "B", "2", "[EX]\nA=1\r\nB=2\n"},  // the first line end decides
      {"[EX]\r\nA=1\r\n", "EX", "A", "1", "[EX]\r\nA=1\r\n"},
      {"[EX]\r\nA= 1 \r\n", "EX", "A", " 2", "[EX]\r\nA= 2\r\n"},
  };
  // The line becomes key '=' value with the value untouched, so " 2" gives "A= 2". Rewriting the
  // same value leaves the text as it was.
  for (const auto& c : cases) {
    IniFile ini = IniFile::FromText(c.before);
    ASSERT_TRUE(ini.Write(c.section, c.key, c.value)) << c.before;
    EXPECT_EQ(ini.Text(), c.after) << c.before;
  }
}

// Each case would break the file's line structure or change how it is read back: an empty or blank
// key, '=' in a key, a key starting with '[' or ';', a line break or NUL, or ']' in a section.
// Write must return false and leave the text unchanged.
TEST(IniFile, RefusesWhatTheFileCannotHold) {
  struct Case {
    const char* section;
    const char* key;
    std::string value;
  };
  const Case cases[] = {
      {"EX", "", "1"},         {"EX", "  ", "1"},       {"EX", "a=b", "1"},   {"EX", "[a", "1"},
      {"EX", ";a", "1"},       {"EX", "a\r\nb", "1"},   {"EX", "a", "1\r\nB=2"}, {"EX", "a", "1\n"},
      {"EX]", "a", "1"},       {"E\nX", "a", "1"},      {"EX", "a", std::string("1\0", 2)},
  };
  const std::string text = "[EX]\r\nA=1\r\n";
  for (const auto& c : cases) {
    IniFile ini = IniFile::FromText(text);
    EXPECT_FALSE(ini.Write(c.section, c.key, c.value)) << c.section << "/" << c.key;
    EXPECT_EQ(ini.Text(), text);
  }
}

// A read of a missing file gives the default and creates nothing. The first write creates the file
// with "\r\n" line ends, since it starts from empty text.
TEST(ProfileString, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
  TempDir dir;
  const auto file = dir / "QLM.ini";
  EXPECT_EQ(ReadProfileString(file, "EX", "Time", "无"), "无");
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(WriteProfileString(file, "EX", "TWD", "4.43"));
  ASSERT_TRUE(WriteProfileString(file, "EX", "Time", "2020/8/5"));
  EXPECT_EQ(ReadFileBytes(file), "[EX]\r\nTWD=4.43\r\nTime=2020/8/5\r\n");
  EXPECT_EQ(ReadProfileString(file, "ex", "TIME", "无"), "2020/8/5");
  EXPECT_EQ(ReadProfileString(file, "EX", "HKD", ""), "");
  EXPECT_EQ(FileCount(dir.path()), 1);
}

// Writing through one loaded IniFile and saving once must give the same bytes as a
// WriteProfileString per key. Every fifth value is empty (TWD at n=0 gives "", HKD at n=1 gives
// "1.5"), and the existing "\n" ends carry over to the new lines.
TEST(ProfileString, OneLoadManyWritesOneSaveGivesTheSameFile) {
  TempDir dir;
  const char* codes[] = {"TWD", "HKD", "KRW", "SGD", "JPY", "RUB", "THB", "USD", "EUR", "GBP", "AUD", "PLN",
                         "SEK", "NOK", "BRL", "INR", "ZAR", "CAD", "PHP", "MYR", "ARS", "TRY", "VND", "UYU"};
  const std::string existing = "; hand-written\n[Endpoints]\nStoreApi=https://127.0.0.1:8443\n";
  WriteFileBytes(dir / "a.ini", existing);
  WriteFileBytes(dir / "b.ini", existing);

  IniFile ini;
  ASSERT_TRUE(ini.Load(dir / "a.ini"));
  int n = 0;
  for (const char* code : codes) {
    const std::string value = n % 5 == 0 ? "" : std::to_string(n) + ".5";
    ASSERT_TRUE(ini.Write("EX", code, value));
    ASSERT_TRUE(WriteProfileString(dir / "b.ini", "EX", code, value));
    ++n;
  }
  ASSERT_TRUE(ini.Write("EX", "Time", "2020/8/5"));
  ASSERT_TRUE(WriteProfileString(dir / "b.ini", "EX", "Time", "2020/8/5"));
  ASSERT_TRUE(ini.Save(dir / "a.ini"));

  const std::string saved = ReadFileBytes(dir / "a.ini");
  EXPECT_EQ(saved, ReadFileBytes(dir / "b.ini"));
  EXPECT_EQ(saved.rfind(existing + "[EX]\nTWD=\nHKD=1.5\n", 0), 0u) << saved;
  // "UYU=23.5\n" (9 bytes) plus "Time=2020/8/5\n" (14 bytes) make the 23 bytes at the end.
  EXPECT_EQ(saved.substr(saved.size() - 23), "UYU=23.5\nTime=2020/8/5\n");
  EXPECT_EQ(ReadProfileString(dir / "a.ini", "Endpoints", "StoreApi", ""), "https://127.0.0.1:8443");
}

// A directory stands where the file should be, so the file cannot be read or written. A failed
// Load keeps the text that the IniFile already held.
TEST(ProfileString, UnreadableFileIsNeitherReadNorOverwritten) {
  TempDir dir;
  fs::create_directory(dir / "QLM.ini");
  EXPECT_EQ(ReadProfileString(dir / "QLM.ini", "EX", "Time", "无"), "无");
  EXPECT_FALSE(WriteProfileString(dir / "QLM.ini", "EX", "Time", "1"));
  EXPECT_TRUE(fs::is_directory(dir / "QLM.ini"));
  IniFile ini = IniFile::FromText("[EX]\nA=1\n");
  EXPECT_FALSE(ini.Load(dir / "QLM.ini"));
  EXPECT_EQ(ini.Text(), "[EX]\nA=1\n");
}

TEST(ProfileString, MissingFolderFailsTheWrite) {
  TempDir dir;
  EXPECT_FALSE(WriteProfileString(dir / "no-such-folder" / "QLM.ini", "EX", "A", "1"));
}

// The temporary file's name is longer than the target's; a target whose name
// is near the file system's limit leaves no room for it, which fails the
// save for any user, root included.
TEST(ProfileString, FailedSaveLeavesTheOldFileWhole) {
  TempDir dir;
  // A 244-byte name; the temporary name adds a leading dot and a ".tmp-" suffix with numbers to
  // it.
  const auto file = dir / (std::string(240, 'q') + ".ini");
  const std::string old_text = "[EX]\r\nTWD=4.43\r\n";
  WriteFileBytes(file, old_text);
  ASSERT_EQ(ReadFileBytes(file), old_text);
  EXPECT_FALSE(WriteProfileString(file, "EX", "TWD", "9"));
  EXPECT_EQ(ReadFileBytes(file), old_text);
  EXPECT_EQ(FileCount(dir.path()), 1);
}

// A file-size limit makes the write of the temporary file fail half-way,
// again whatever the user's rights.
TEST(ProfileString, SaveFailingHalfWayLeavesTheOldFileWhole) {
  TempDir dir;
  const auto file = dir / "QLM.ini";
  const std::string old_text = "[EX]\r\nTWD=4.43\r\n";
  WriteFileBytes(file, old_text);

  // RLIMIT_FSIZE is cut to 4096 bytes so that the 20000-byte value cannot be written. SIGXFSZ is
  // ignored so that the write fails with an error instead of the signal ending the process. Both
  // are restored before the checks so that later tests run without them.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WriteProfileString(file, "EX", "Big", std::string(20000, 'x'));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFileBytes(file), old_text);
  EXPECT_EQ(FileCount(dir.path()), 1);
}

// A save killed between making its temporary file and renaming it leaves
// the file behind; the next save removes those of ours whose writer is gone
// or that are older than any save takes, and nothing else.
TEST(ProfileString, TheNextSaveRemovesTemporaryFilesThatKilledSavesLeft) {
  TempDir dir;
  const auto file = dir / "QLM.ini";
  WriteFileBytes(file, "[EX]\r\nTWD=4.43\r\n");
  // A child that exits at once and is reaped gives a pid whose writer is gone.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  // _exit ends the child without running the test framework's exit handlers or flushing the
  // parent's buffers a second time.
  if (gone == 0) _exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string alive = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
    bool old = false;
  };
  // Temporary names have the form ".<target>.tmp-<pid>-<n>-<m>". Only files for this target whose
  // pid is dead, or that are old, count as leftovers; a non-numeric pid or a missing leading dot
  // is not a match.
  const Case cases[] = {
      {".QLM.ini.tmp-" + std::to_string(gone) + "-0-12345", true},  // its writer was killed
      {".QLM.ini.tmp-" + alive + "-7-99", false},                    // a save going on now
      {".QLM.ini.tmp-" + alive + "-8-99", true, true},               // a day old
      {".QLM.ini.tmp-x-1-1", false},                                 // not a name of ours
      {".other.ini.tmp-" + std::to_string(gone) + "-0-1", false},   // another file's
      {"QLM.ini.tmp-" + std::to_string(gone) + "-0-1", false},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir / c.name, "[EX]\r\nTWD=");
    // Backdating by a day makes the live pid's file older than any save takes.
    if (c.old) fs::last_write_time(dir / c.name, fs::file_time_type::clock::now() - std::chrono::hours(24));
  }
  ASSERT_TRUE(WriteProfileString(file, "EX", "TWD", "4.5"));
  EXPECT_EQ(ReadFileBytes(file), "[EX]\r\nTWD=4.5\r\n");
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
}

// The save goes through the symlink to the real file instead of replacing the link with a plain
// file, and the real file keeps its owner read/write and group read mode.
TEST(ProfileString, SaveKeepsPermissionsAndLinks) {
  TempDir dir;
  const auto real = dir / "real.ini";
  WriteFileBytes(real, "[EX]\n");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, dir / "QLM.ini");
  ASSERT_TRUE(WriteProfileString(dir / "QLM.ini", "EX", "A", "1"));
  EXPECT_TRUE(fs::is_symlink(dir / "QLM.ini"));
  EXPECT_EQ(ReadFileBytes(real), "[EX]\nA=1\n");
  EXPECT_EQ(fs::status(real).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace qlm
