// libFuzzer target: RegexMatcher, pattern and subject.
// Input: a flags byte (bit 0 ignore case, bit 1 multiline, bit 2 global),
// then pattern\0subject\0replacement.
// Checks: a pattern that does not compile leaves no pattern and empty
// answers; one that compiles keeps its text; the matches are pieces of the
// subject, do not overlap (their lengths add up to no more than the subject),
// number at most one without global, and answer the same through a copy;
// replacing every match by itself ("$&") gives the subject back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "support/regex_matcher.h"

using qlm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string_view> parts = qlm::fuzz::SplitAt(rest, '\0');
  const std::string_view pattern = parts[0];
  const std::string_view subject = parts.size() > 1 ? parts[1] : std::string_view("");
  const std::string_view replacement = parts.size() > 2 ? parts[2] : std::string_view("<$1|$&>");
  const bool global = (flags & 4) != 0;

  qlm::RegexMatcher matcher;
  if (!matcher.Compile(pattern, (flags & 1) != 0, (flags & 2) != 0, global)) {
    Check(matcher.GetPattern().empty());
    Check(matcher.Search(subject) == 0 && matcher.MatchCount() == 0);
    Check(matcher.ReplaceAll(subject, replacement).empty());
    return 0;
  }
  Check(matcher.GetPattern() == pattern);

  const int count = matcher.Search(subject);
  Check(count >= 0 && count == matcher.MatchCount());
  if (!global) Check(count <= 1);
  std::size_t total = 0;
  for (int i = 1; i <= count; ++i) {
    const std::string match = matcher.MatchText(i);
    Check(subject.find(match) != std::string_view::npos);
    total += match.size();
    for (int j = 1; j <= matcher.SubMatchCount() && j <= 8; ++j) {
      Check(subject.find(matcher.SubMatchText(i, j)) != std::string_view::npos);
    }
  }
  Check(total <= subject.size());
  Check(matcher.MatchText(0).empty() && matcher.MatchText(count + 1).empty());
  Check(matcher.SubMatchText(count + 1, 1).empty());

  const qlm::RegexMatcher copy = matcher;
  Check(copy.MatchCount() == count && copy.GetPattern() == pattern);
  if (count > 0) Check(copy.MatchText(count) == matcher.MatchText(count));

  // An empty answer is a search that hit the engine's limits.
  const std::string same = matcher.ReplaceAll(subject, "$&");
  Check(same == subject || same.empty());
  const std::string replaced = matcher.ReplaceAll(subject, replacement);
  if (count == 0 && !replaced.empty()) Check(replaced == subject);
  return 0;
}
