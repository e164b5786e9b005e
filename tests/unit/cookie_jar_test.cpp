/*
 * Exercises CookieJar, which stores cookie values by host and then by name and keeps both in the
 * order they were first stored. It reads and writes a [host] / name=value text layout, either from
 * a string or from a file. Saving rewrites a file while keeping what it already held. Copies are
 * checked to be independent, and several threads are checked to share one jar. HostsOf and NamesOf
 * wrap the calls that fill an out-vector, so their results can be compared directly.
 */
#include "support/cookie_jar.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace qlm {
namespace {

using Names = std::vector<std::string>;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

Names HostsOf(const CookieJar& jar) {
  Names hosts;
  jar.CopyHosts(hosts);
  return hosts;
}

Names NamesOf(const CookieJar& jar, const std::string& host) {
  Names names;
  jar.CookieNames(host, names);
  return names;
}

TEST(CookieJar, PuttingTheSameCookieTwiceReplacesItsValue) {
  CookieJar jar;
  EXPECT_TRUE(jar.PutCookie("h", "a", "1"));
  EXPECT_TRUE(jar.PutCookie("h", "a", "2"));
  // An empty host with false counts every cookie in the jar; with true, only the named host's
  // cookies are counted, as the next case shows.
  EXPECT_EQ(jar.CookieCount("", false), 1);
  EXPECT_EQ(jar.HostCount(), 1);
  EXPECT_EQ(jar.CookieValue("h", "a"), "2");
}

TEST(CookieJar, KeepsRecordsAndHostsInFirstStoredOrder) {
  CookieJar jar;
  jar.PutCookie("h", "a", "1");
  jar.PutCookie("g", "b", "1");
  jar.PutCookie("h", "c", "1");
  EXPECT_EQ(HostsOf(jar), (Names{"h", "g"}));
  // The "stale" entry shows the out-vector is replaced rather than appended to; the returned count
  // is the number of names filled in.
  Names names = {"stale"};
  EXPECT_EQ(jar.CookieNames("h", names), 2);
  EXPECT_EQ(names, (Names{"a", "c"}));
  EXPECT_EQ(jar.CookieCount("", false), 3);
  EXPECT_EQ(jar.CookieCount("h", true), 2);
  EXPECT_EQ(jar.CookieCount("x", true), 0);
  Names hosts = {"stale"};
  EXPECT_EQ(jar.CopyHosts(hosts), 2);
}

TEST(CookieJar, BlankHostsAndNamesAreRefused) {
  struct Case { const char* host; const char* name; };
  // Whitespace-only hosts and names count as blank, the same as empty ones.
  const Case cases[] = {{"h", ""}, {"h", "   "}, {"", "a"}, {"  ", "a"}};
  CookieJar jar;
  for (const auto& c : cases) {
    EXPECT_FALSE(jar.PutCookie(c.host, c.name, "v")) << "[" << c.host << "][" << c.name << "]";
    EXPECT_EQ(jar.CookieValue(c.host, c.name), "");
  }
  EXPECT_EQ(jar.CookieCount("", false), 0);
  EXPECT_EQ(jar.HostCount(), 0);
  // Only wholly blank names are refused. Surrounding spaces stay part of the name, and an empty
  // value is allowed.
  EXPECT_TRUE(jar.PutCookie("h", " a ", ""));  // not blank; kept as given
  EXPECT_EQ(NamesOf(jar, "h"), (Names{" a "}));
}

TEST(CookieJar, HostsAndNamesCompareExactly) {
  CookieJar jar;
  jar.PutCookie("h", "a", "lower");
  jar.PutCookie("H", "a", "upper host");
  jar.PutCookie("h", "A", "upper name");
  EXPECT_EQ(jar.CookieCount("", false), 3);
  EXPECT_EQ(jar.CookieValue("h", "a"), "lower");
  EXPECT_EQ(jar.CookieValue("H", "a"), "upper host");
  EXPECT_EQ(jar.CookieValue("h", "A"), "upper name");
  EXPECT_EQ(jar.CookieValue("h", "missing"), "");
}

TEST(CookieJar, RemovingAndClearing) {
  CookieJar jar;
  jar.PutCookie("h", "a", "1");
  jar.PutCookie("g", "b", "1");
  jar.PutCookie("h", "c", "1");

  // A blank host is refused, and removal of a named cookie leaves the host listed.
  EXPECT_FALSE(jar.RemoveCookies(" ", "a", true));
  EXPECT_TRUE(jar.RemoveCookies("h", "a", true));
  EXPECT_EQ(NamesOf(jar, "h"), (Names{"c"}));
  EXPECT_EQ(HostsOf(jar), (Names{"h", "g"}));

  // An empty name with false removes every cookie of the host and drops the host from the list. An
  // unknown host still reports success.
  EXPECT_TRUE(jar.RemoveCookies("h", "", false));
  EXPECT_EQ(jar.CookieCount("h", true), 0);
  EXPECT_EQ(HostsOf(jar), (Names{"g"}));
  EXPECT_TRUE(jar.RemoveCookies("nobody", "", false));

  jar.ClearCookies();
  EXPECT_EQ(jar.CookieCount("", false), 0);
  // ClearCookies drops the values but keeps the host list, so storing under "g" again finds it
  // already listed.
  EXPECT_EQ(jar.HostCount(), 1);  // hosts survive a clear

  // A host that is still listed is not listed twice when it gets cookies again.
  jar.PutCookie("g", "b", "2");
  EXPECT_EQ(HostsOf(jar), (Names{"g"}));
}

TEST(CookieJar, CookieTextFormat) {
  CookieJar jar;
  // Each line is trimmed and split at its first '=': "a=1=2" gives value "1=2", and " c = 3 "
  // gives name "c " with value " 3". "b" has no '=' and blank lines are skipped. "early" comes
  // before any section and "d" follows the empty section "[]", so neither is stored. Empty text
  // loads nothing and returns false.
  EXPECT_TRUE(jar.LoadCookieText("early=refused\r\n[h]\r\na=1=2\r\nb\r\n   \r\n  [g]  \r\n c = 3 \r\n[]\r\nd=4"));
  EXPECT_EQ(HostsOf(jar), (Names{"h", "g"}));
  EXPECT_EQ(jar.CookieValue("h", "a"), "1=2");
  EXPECT_EQ(NamesOf(jar, "h"), (Names{"a"}));
  EXPECT_EQ(jar.CookieValue("g", "c "), " 3");
  EXPECT_EQ(jar.CookieCount("", false), 2);  // "early" and "d" had no host
  EXPECT_FALSE(jar.LoadCookieText(""));
}

TEST(CookieJar, SavedFileLoadsBackIntoAFreshJar) {
  TempDir dir;
  const auto file = dir / "cookies.ini";
  CookieJar jar;
  jar.PutCookie("api1.origin.com", "sid", "\"quoted\" value");
  jar.PutCookie("www.origin.com", "lang", "zh_TW");
  jar.PutCookie("api1.origin.com", "empty", "");
  ASSERT_TRUE(jar.SaveCookieFile(file));
  // The saved form uses CRLF line ends and the hosts' first-stored order, and writes quotes in
  // values unchanged.
  EXPECT_EQ(ReadFileBytes(file),
            "[api1.origin.com]\r\nsid=\"quoted\" value\r\nempty=\r\n[www.origin.com]\r\nlang=zh_TW\r\n");

  CookieJar fresh;
  ASSERT_TRUE(fresh.LoadCookieFile(file));
  EXPECT_EQ(HostsOf(fresh), HostsOf(jar));
  EXPECT_EQ(NamesOf(fresh, "api1.origin.com"), (Names{"sid", "empty"}));
  EXPECT_EQ(fresh.CookieValue("api1.origin.com", "sid"), "\"quoted\" value");
  EXPECT_EQ(fresh.CookieValue("www.origin.com", "lang"), "zh_TW");
}

TEST(CookieJar, SavingKeepsWhatTheFileHeld) {
  TempDir dir;
  const auto file = dir / "cookies.ini";
  // The file's comment line, its other key and its LF line ends must survive; only the stored
  // cookie's value changes in place.
  WriteFileBytes(file, "; mine\n[h]\nold=1\nkept=2\n");
  CookieJar jar;
  jar.PutCookie("h", "old", "9");
  ASSERT_TRUE(jar.SaveCookieFile(file));
  EXPECT_EQ(ReadFileBytes(file), "; mine\n[h]\nold=9\nkept=2\n");
}

TEST(CookieJar, FileFailures) {
  TempDir dir;
  CookieJar jar;
  jar.PutCookie("h", "a", "1");
  // A failed load leaves the jar's contents untouched.
  EXPECT_FALSE(jar.LoadCookieFile(dir / "missing.ini"));
  EXPECT_EQ(jar.CookieCount("", false), 1);
  // An empty or blank path, or a file whose parent folder does not exist, cannot be saved to.
  EXPECT_FALSE(jar.SaveCookieFile(""));
  EXPECT_FALSE(jar.SaveCookieFile("   "));
  EXPECT_FALSE(jar.SaveCookieFile(dir / "no-folder" / "cookies.ini"));

  // A value with a line break would turn into a second key in the file: it is
  // left out, the rest is written, and the save says it was not complete.
  jar.PutCookie("h", "evil", "x\r\ninjected=1");
  EXPECT_FALSE(jar.SaveCookieFile(dir / "cookies.ini"));
  // The file holds only the well-formed cookie, and "evil" is absent.
  EXPECT_EQ(ReadFileBytes(dir / "cookies.ini"), "[h]\r\na=1\r\n");
}

TEST(CookieJar, FileWithByteOrderMarkAndLfLines) {
  TempDir dir;
  // A UTF-8 byte order mark is skipped, LF and CRLF line ends may mix, and the last line needs no
  // line end.
  WriteFileBytes(dir / "c.ini", "\xEF\xBB\xBF[h]\na=1\r\nb=2");
  CookieJar jar;
  ASSERT_TRUE(jar.LoadCookieFile(dir / "c.ini"));
  EXPECT_EQ(jar.CookieValue("h", "a"), "1");
  EXPECT_EQ(jar.CookieValue("h", "b"), "2");
}

TEST(CookieJar, CopiesAreDeep) {
  CookieJar jar;
  jar.PutCookie("h", "a", "1");
  // Both copy construction and copy assignment give jars that change independently of each other.
  CookieJar copy = jar;
  copy.PutCookie("h", "a", "2");
  copy.PutCookie("g", "b", "1");
  EXPECT_EQ(jar.CookieValue("h", "a"), "1");
  EXPECT_EQ(jar.HostCount(), 1);
  jar = copy;
  EXPECT_EQ(jar.CookieValue("h", "a"), "2");
  EXPECT_EQ(jar.HostCount(), 2);
}

TEST(CookieJar, SeveralThreadsShareOneJar) {
  CookieJar jar;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&jar, t] {
      const std::string host = "host" + std::to_string(t);
      for (int k = 0; k < 500; ++k) {
        // k % 50 cycles through 50 names per host; every thread also writes to "shared" and reads
        // between writes.
        jar.PutCookie(host, "n" + std::to_string(k % 50), std::to_string(k));
        jar.PutCookie("shared", "n" + std::to_string(k % 50), std::to_string(k));
        Names names;
        jar.CookieNames("shared", names);
        (void)jar.CookieValue(host, "n0");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Four hosts of its own plus "shared" make 5 hosts. Each host holds 50 names, so there are 5 ×
  // 50 = 250 cookies. n49 was last written at k = 499, since 499 % 50 = 49, and only one thread
  // writes each host.
  EXPECT_EQ(jar.HostCount(), 5);
  EXPECT_EQ(jar.CookieCount("shared", true), 50);
  EXPECT_EQ(jar.CookieCount("", false), 250);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(jar.CookieValue("host" + std::to_string(t), "n49"), "499");
}

}  // namespace
}  // namespace qlm
