#include "support/cp936.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <bitset>
#include <memory>
#include <vector>

namespace qlm {
namespace {

using Cp936Table = std::bitset<0x10000>;

// Conversion callback: every code point that the converter cannot map is
// struck from the table and skipped, so one call converts the whole plane.
void MarkUnmappable(const void* context, UConverterFromUnicodeArgs* /*args*/, const UChar* /*codeUnits*/,
                    int32_t /*length*/, UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* error) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  auto* table = static_cast<Cp936Table*>(const_cast<void*>(context));
  if (codePoint >= 0 && codePoint < 0x10000) table->reset(static_cast<std::size_t>(codePoint));
  *error = U_ZERO_ERROR;
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

Cp936Table AsciiOnly() {
  Cp936Table table;
  for (char32_t c = 0; c < 0x80; ++c) table.set(c);
  return table;
}

Cp936Table BuildTable() {
  // ASCII always passes, also when the converter data is missing.
  Cp936Table table = AsciiOnly();

  UErrorCode error = U_ZERO_ERROR;
  // "GBK" is ICU's unambiguous alias of windows-936-2000, code page 936.
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open("GBK", &error));
  if (U_FAILURE(error) || !converter) return table;
  // Only round-trip mappings count: a best-fit guess would show a different
  // character, which is no better than "?".
  ucnv_setFallback(converter.get(), false);

  // Every BMP code point except the surrogates, which stand for nothing alone.
  std::vector<UChar> units;
  units.reserve(0x10000 - 0x800 - 0x80);
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    units.push_back(static_cast<UChar>(c));
    table.set(c);
  }
  const void* oldContext = nullptr;
  UConverterFromUCallback oldCallback = nullptr;
  ucnv_setFromUCallBack(converter.get(), MarkUnmappable, &table, &oldCallback, &oldContext, &error);
  if (U_FAILURE(error)) return AsciiOnly();

  std::vector<char> bytes(units.size() * 2 + 16);
  const UChar* source = units.data();
  const UChar* sourceEnd = units.data() + units.size();
  char* target = bytes.data();
  ucnv_fromUnicode(converter.get(), &target, bytes.data() + bytes.size(), &source, sourceEnd, nullptr, true, &error);
  if (U_FAILURE(error)) return AsciiOnly();
  return table;
}

}  // namespace

bool IsCp936Representable(char32_t codePoint) {
  if (codePoint < 0x80) return true;
  if (codePoint >= 0x10000) return false;
  static const Cp936Table table = BuildTable();
  return table.test(codePoint);
}

}  // namespace qlm
