#pragma once
// One compiled pattern and the matches of its last search, with the matching
// rules of the classic scripting regex object that the program's patterns
// were written for (ECMAScript style):
//   - "." matches any character but a line break (CR or LF);
//   - without multiline, "^" and "$" match only at the very start and end of
//     the text; with multiline also at every line break;
//   - global: every non-overlapping match from left to right (after an empty
//     match the next search starts one character further); otherwise only
//     the first;
//   - ignore-case compares letters without regard to case (Unicode folding);
//   - a group that took no part in a match gives "", and a back-reference to
//     it matches the empty text; \uHHHH and \xHH escapes, "[]" matches nothing.
// Texts are UTF-8 and matched by code point. Bytes that are not valid UTF-8
// never match anything but do not stop a search.
//
// Nothing throws and nothing is reported: a failed call gives an empty result
// ("" or 0). A search that exceeds the engine's work limits (a runaway
// pattern on a large page) counts as failed and gives no matches.
//
// An object is meant for one thread at a time. Copies share the compiled
// pattern and the matches, which are never changed once made, so copies may
// be used on other threads.
#include <memory>
#include <string>
#include <string_view>

namespace qlm {

class RegexMatcher {
 public:
  RegexMatcher();
  ~RegexMatcher();
  RegexMatcher(const RegexMatcher& other);
  RegexMatcher& operator=(const RegexMatcher& other);
  RegexMatcher(RegexMatcher&& other) noexcept;
  RegexMatcher& operator=(RegexMatcher&& other) noexcept;

  // Drops the old pattern and matches and compiles `pattern` with the given
  // flags. False when the pattern does not compile; the object then has no
  // pattern and every later call gives an empty result.
  bool Compile(std::string_view pattern, bool ignore_case = true, bool multiline = true,
               bool global = true);

  // The compiled pattern's text; "" before a successful Compile.
  std::string GetPattern() const;

  // `text` with the matches (all with global, else the first) replaced by
  // `replacement`, in which "$1".."$99" stand for a group, "$&" for the whole
  // match, "$`" and "$'" for the text before and after it, "$$" for "$".
  // Any other "$" is literal. "" without a pattern or when the search fails.
  std::string ReplaceAll(std::string_view text, std::string_view replacement) const;

  // Finds the matches in `text`, keeps them in place of the old ones and
  // answers how many there are.
  int Search(std::string_view text);

  // The number of matches of the last Search.
  int MatchCount() const;
  // The text of match i (from 1); "" when there is no such match.
  std::string MatchText(int i) const;
  // The text of group j (from 1) of match i (from 1); "" when there is no
  // such match or group, or the group took no part in the match.
  std::string SubMatchText(int i, int j) const;
  // The number of groups of the pattern; 0 when the last Search found nothing.
  int SubMatchCount() const;

 private:
  struct Engine;
  struct MatchSet;

  std::shared_ptr<const Engine> engine_;
  std::shared_ptr<const MatchSet> matches_;
  int match_count_ = 0;
};

}  // namespace qlm
