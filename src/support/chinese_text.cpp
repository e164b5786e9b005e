#include "support/chinese_text.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "support/cp936.h"
#include "support/utf8.h"

namespace qlm {
namespace {

// A per-character cache over a transliterator: the Basic Multilingual Plane
// (where all of code page 936 lives) is cached in a lock-free table; other
// characters, rare in names, are worked out each time. The transliterator
// itself is used under a lock, as ICU does not promise that sharing it
// between threads is safe.
class CharCache {
 public:
  using Compute = std::uint32_t (*)(const icu::Transliterator*, char32_t);

  CharCache(const char* id, Compute compute) : compute_(compute) {
    UErrorCode status = U_ZERO_ERROR;
    transliterator_.reset(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
    if (U_FAILURE(status)) transliterator_.reset();
  }

  // The cached answer, one more than the computed value so that 0 can mean
  // "not yet known".
  std::uint32_t Get(char32_t c) {
    if (c < table_.size()) {
      const std::uint32_t known = table_[c].load(std::memory_order_relaxed);
      if (known != 0) return known - 1;
    }
    std::uint32_t value;
    {
      std::lock_guard lock(mutex_);
      value = compute_(transliterator_.get(), c);
    }
    if (c < table_.size()) table_[c].store(value + 1, std::memory_order_relaxed);
    return value;
  }

 private:
  Compute compute_;
  std::mutex mutex_;
  std::unique_ptr<icu::Transliterator> transliterator_;
  std::array<std::atomic<std::uint32_t>, 0x10000> table_{};
};

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The single code point that `text` holds, or nothing (-1).
UChar32 SingleCodePoint(const icu::UnicodeString& text) {
  if (text.isEmpty() || text.countChar32() != 1) return -1;
  return text.char32At(0);
}

std::uint32_t ComputeSimplified(const icu::Transliterator* transliterator, char32_t c) {
  if (transliterator == nullptr || c > 0x10FFFF || IsSurrogate(c)) return c;
  icu::UnicodeString text(static_cast<UChar32>(c));
  transliterator->transliterate(text);
  const UChar32 result = SingleCodePoint(text);
  if (result < 0 || !IsCp936Representable(static_cast<char32_t>(result))) return c;
  return static_cast<std::uint32_t>(result);
}

std::uint32_t ComputeInitial(const icu::Transliterator* transliterator, char32_t c) {
  if (transliterator == nullptr || c > 0x10FFFF || IsSurrogate(c)) return 0;
  UErrorCode status = U_ZERO_ERROR;
  if (uscript_getScript(static_cast<UChar32>(c), &status) != USCRIPT_HAN || U_FAILURE(status)) return 0;
  icu::UnicodeString text(static_cast<UChar32>(c));
  transliterator->transliterate(text);
  if (text.isEmpty() || text.char32At(0) == static_cast<UChar32>(c)) return 0;  // no reading
  // The reading's first letter may carry a tone mark (ān, ḿ): its canonical
  // decomposition starts with the bare letter.
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || nfd == nullptr) return 0;
  icu::UnicodeString first;
  first.append(text.char32At(0));
  const icu::UnicodeString decomposed = nfd->normalize(first, status);
  if (U_FAILURE(status) || decomposed.isEmpty()) return 0;
  const UChar32 letter = decomposed.char32At(0);
  if (letter >= 'a' && letter <= 'z') return static_cast<std::uint32_t>(letter);
  if (letter >= 'A' && letter <= 'Z') return static_cast<std::uint32_t>(letter - 'A' + 'a');
  return 0;
}

std::uint32_t ComputeBaseLetter(const icu::Transliterator* transliterator, char32_t c) {
  if (transliterator == nullptr || c > 0x10FFFF || IsSurrogate(c)) return 0;
  // The full-width forms block: the code page's own double-byte letters.
  if (c >= 0xFF00 && c <= 0xFFEF) return 0;
  UErrorCode status = U_ZERO_ERROR;
  if (uscript_getScript(static_cast<UChar32>(c), &status) != USCRIPT_LATIN || U_FAILURE(status)) return 0;
  icu::UnicodeString text(static_cast<UChar32>(c));
  transliterator->transliterate(text);
  if (text.isEmpty()) return 0;
  const UChar32 letter = text.char32At(0);
  if (letter >= 'a' && letter <= 'z') return static_cast<std::uint32_t>(letter);
  if (letter >= 'A' && letter <= 'Z') return static_cast<std::uint32_t>(letter - 'A' + 'a');
  return 0;
}

CharCache& SimplifiedCache() {
  static CharCache cache("Traditional-Simplified", ComputeSimplified);
  return cache;
}

CharCache& InitialCache() {
  static CharCache cache("Han-Latin", ComputeInitial);
  return cache;
}

CharCache& BaseLetterCache() {
  static CharCache cache("Latin-ASCII", ComputeBaseLetter);
  return cache;
}

}  // namespace

char32_t SimplifiedChineseChar(char32_t c) {
  if (c < 0x80) return c;
  return static_cast<char32_t>(SimplifiedCache().Get(c));
}

std::string ToSimplifiedChinese(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Step step = NextUtf8(text, pos);
    if (step.valid && step.code_point >= 0x80) {
      AppendUtf8(out, SimplifiedChineseChar(step.code_point));
    } else {
      out.append(text.substr(pos, step.length));
    }
    pos += step.length;
  }
  return out;
}

char PinyinInitial(char32_t c) {
  if (c < 0x80) return 0;
  return static_cast<char>(InitialCache().Get(c));
}

char LatinBaseLetter(char32_t c) {
  if (c < 0x80) return 0;
  return static_cast<char>(BaseLetterCache().Get(c));
}

}  // namespace qlm
