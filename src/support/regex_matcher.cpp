#include "support/regex_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/utf8.h"

namespace qlm {
namespace {

// Work limits for one pcre2_match call. The match limit bounds backtracking
// steps (the library's own default, stated here so it is a decision); the heap
// limit (in KiB) keeps a runaway pattern from taking gigabytes: the library's
// default is 20 GB. Hitting either fails the search instead of hanging it.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Length of the UTF-8 sequence starting at text[pos], or 1 when the bytes
// there are not a valid sequence; used to step past an empty match.
size_t CharLengthAt(std::string_view text, size_t pos) {
  const Utf8Step step = NextUtf8(text, pos);
  return step.valid ? step.length : 1;
}

}  // namespace

struct RegexMatcher::Engine {
  std::string pattern;
  bool global = true;
  uint32_t capture_count = 0;
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  // Holds only the work limits and no JIT stack (the JIT then uses a small
  // stack of the calling thread), so pcre2_match only reads it and the copies
  // of a matcher may share it across threads.
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> match_context;
};

// The matches of one search: for each match, (groups + 1) pairs of byte
// offsets into `subject`; PCRE2_UNSET marks a group that did not take part.
struct RegexMatcher::MatchSet {
  std::string subject;
  size_t pairs_per_match = 1;
  std::vector<size_t> offsets;

  size_t Count() const { return offsets.size() / (2 * pairs_per_match); }
  std::string Group(size_t match, size_t group) const {
    const size_t at = 2 * (match * pairs_per_match + group);
    const size_t begin = offsets[at];
    const size_t end = offsets[at + 1];
    if (begin == PCRE2_UNSET || end == PCRE2_UNSET || end < begin) return {};
    return subject.substr(begin, end - begin);
  }
};

namespace {

// Runs the pattern over `text` the way the scripting object's Execute does and
// appends each match's offsets (groups + 1 pairs) to `offsets`. False when
// matching fails for a reason other than "no more matches" (limits, memory).
bool RunMatches(const pcre2_code* code, pcre2_match_context* match_context, bool global,
                uint32_t capture_count, std::string_view text, std::vector<size_t>& offsets) {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) return false;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  const size_t pairs = capture_count + 1;
  size_t start = 0;
  while (start <= text.size()) {
    int rc = pcre2_match(code, subject, text.size(), start, 0, data.get(), match_context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      // The JIT's small machine stack ran out; the interpreter keeps its
      // backtracking on the heap (bounded by the heap limit), so try it.
      rc = pcre2_match(code, subject, text.size(), start, PCRE2_NO_JIT, data.get(), match_context);
    }
    if (rc == PCRE2_ERROR_NOMATCH) return true;
    if (rc < 0) return false;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const size_t set_pairs = rc == 0 ? pairs : static_cast<size_t>(rc);
    for (size_t p = 0; p < pairs; ++p) {
      if (p < set_pairs) {
        offsets.push_back(ovector[2 * p]);
        offsets.push_back(ovector[2 * p + 1]);
      } else {
        offsets.push_back(PCRE2_UNSET);
        offsets.push_back(PCRE2_UNSET);
      }
    }
    if (!global) return true;
    const size_t match_begin = ovector[0];
    const size_t match_end = ovector[1];
    if (match_end > match_begin) {
      start = match_end;
    } else if (match_end < text.size()) {
      start = match_end + CharLengthAt(text, match_end);
    } else {
      return true;
    }
  }
  return true;
}

// Appends the expansion of `replacement` for one match (ECMAScript rules).
void AppendSubstitution(std::string& out, std::string_view replacement, std::string_view text,
                        const size_t* pair, size_t group_count) {
  auto group_text = [&](size_t g) -> std::string_view {
    const size_t begin = pair[2 * g];
    const size_t end = pair[2 * g + 1];
    if (begin == PCRE2_UNSET || end == PCRE2_UNSET || end < begin) return {};
    return text.substr(begin, end - begin);
  };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t k = 0; k < replacement.size(); ++k) {
    const char c = replacement[k];
    if (c != '$' || k + 1 == replacement.size()) {
      out.push_back(c);
      continue;
    }
    const char next = replacement[k + 1];
    if (next == '$') {
      out.push_back('$');
      ++k;
    } else if (next == '&') {
      out.append(group_text(0));
      ++k;
    } else if (next == '`') {
      out.append(text.substr(0, pair[0]));
      ++k;
    } else if (next == '\'') {
      out.append(text.substr(pair[1]));
      ++k;
    } else if (digit(next)) {
      const size_t one = static_cast<size_t>(next - '0');
      if (k + 2 < replacement.size() && digit(replacement[k + 2])) {
        const size_t two = one * 10 + static_cast<size_t>(replacement[k + 2] - '0');
        if (two >= 1 && two <= group_count) {
          out.append(group_text(two));
          k += 2;
          continue;
        }
      }
      if (one >= 1 && one <= group_count) {
        out.append(group_text(one));
        ++k;
      } else {
        out.push_back('$');
      }
    } else {
      out.push_back('$');
    }
  }
}

}  // namespace

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher& other) = default;
RegexMatcher& RegexMatcher::operator=(const RegexMatcher& other) = default;
RegexMatcher::RegexMatcher(RegexMatcher&& other) noexcept = default;
RegexMatcher& RegexMatcher::operator=(RegexMatcher&& other) noexcept = default;

bool RegexMatcher::Compile(std::string_view pattern, bool ignore_case, bool multiline, bool global) {
  engine_.reset();
  matches_.reset();
  match_count_ = 0;

  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compile_context(
      pcre2_compile_context_create(nullptr));
  if (!compile_context) return false;
  // CR, LF and CRLF end a line, so "." stops at either and multiline "^" and
  // "$" see lines of pages and headers written with either convention.
  pcre2_set_newline(compile_context.get(), PCRE2_NEWLINE_ANYCRLF);

  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                     PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY;
  if (ignore_case) options |= PCRE2_CASELESS;
  if (multiline) options |= PCRE2_MULTILINE;

  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  auto engine = std::make_shared<Engine>();
  engine->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &error_code, &error_offset, compile_context.get()));
  if (!engine->code) return false;
  // Without JIT support the interpreter serves; the result is the same.
  pcre2_jit_compile(engine->code.get(), PCRE2_JIT_COMPLETE);

  engine->match_context.reset(pcre2_match_context_create(nullptr));
  if (!engine->match_context) return false;
  pcre2_set_match_limit(engine->match_context.get(), kMatchLimit);
  pcre2_set_heap_limit(engine->match_context.get(), kHeapLimitKiB);

  pcre2_pattern_info(engine->code.get(), PCRE2_INFO_CAPTURECOUNT, &engine->capture_count);
  engine->pattern.assign(pattern);
  engine->global = global;
  engine_ = std::move(engine);
  return true;
}

std::string RegexMatcher::GetPattern() const { return engine_ ? engine_->pattern : std::string(); }

std::string RegexMatcher::ReplaceAll(std::string_view text, std::string_view replacement) const {
  if (!engine_) return {};
  std::vector<size_t> offsets;
  if (!RunMatches(engine_->code.get(), engine_->match_context.get(), engine_->global, engine_->capture_count,
                  text, offsets)) {
    return {};
  }
  const size_t pairs = engine_->capture_count + 1;
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t at = 0; at < offsets.size(); at += 2 * pairs) {
    const size_t* pair = &offsets[at];
    out.append(text.substr(copied, pair[0] - copied));
    AppendSubstitution(out, replacement, text, pair, engine_->capture_count);
    copied = pair[1];
  }
  out.append(text.substr(copied));
  return out;
}

int RegexMatcher::Search(std::string_view text) {
  matches_.reset();
  match_count_ = 0;
  if (!engine_) return 0;
  auto set = std::make_shared<MatchSet>();
  set->pairs_per_match = engine_->capture_count + 1;
  if (!RunMatches(engine_->code.get(), engine_->match_context.get(), engine_->global, engine_->capture_count,
                  text, set->offsets)) {
    return 0;
  }
  const size_t count = set->Count();
  if (count > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
  set->subject.assign(text);
  match_count_ = static_cast<int>(count);
  matches_ = std::move(set);
  return match_count_;
}

int RegexMatcher::MatchCount() const { return match_count_; }

std::string RegexMatcher::MatchText(int i) const {
  if (!matches_ || i < 1 || static_cast<size_t>(i) > matches_->Count()) return {};
  return matches_->Group(static_cast<size_t>(i - 1), 0);
}

std::string RegexMatcher::SubMatchText(int i, int j) const {
  if (!matches_ || i < 1 || static_cast<size_t>(i) > matches_->Count()) return {};
  if (j < 1 || static_cast<size_t>(j) >= matches_->pairs_per_match) return {};
  return matches_->Group(static_cast<size_t>(i - 1), static_cast<size_t>(j));
}

int RegexMatcher::SubMatchCount() const {
  if (match_count_ == 0 || !matches_) return 0;
  return static_cast<int>(matches_->pairs_per_match - 1);
}

}  // namespace qlm
