// libFuzzer target: the endpoint addresses of the settings file and the
// store page addresses. Input: one text, used as every kind of address.
// Checks:
//  - a base URL that is taken is http(s)://authority without a closing "/",
//    of printable ASCII, normalises to itself, and its Host header is its
//    authority; a page address that is taken validates to itself;
//  - a store path read from an address begins with "/" and stands in the
//    address after "/store";
//  - a safe store path holds no "//", no segment that reads as "." or ".."
//    even percent-decoded, no byte outside printable ASCII, no blank, "?",
//    "#" or "\", and only "%" that start an escape; it is its own safe form
//    and decodes to what the path decodes to (runs of "/" made one); a path
//    is refused only for a dot segment;
//  - the store page address is the base, the fixed prefix and the safe path.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "prices/store_address.h"
#include "state/app_state.h"
#include "state/endpoint_settings.h"

namespace {

using qlm::fuzz::Check;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string WithSlashRunsMadeOne(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

bool HasDotSegment(std::string_view path) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string decoded = PercentDecoded(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (decoded == "." || decoded == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

bool IsPrintableAsciiWithoutBlanks(std::string_view text) {
  for (const char c : text) {
    if (c <= ' ' || c >= 0x7F) return false;
  }
  return true;
}

void CheckSafePath(std::string_view path) {
  const std::optional<std::string> safe = qlm::SafeStorePath(path);
  Check(safe.has_value() == !HasDotSegment(path));
  if (!safe) return;
  Check(safe->find("//") == std::string::npos);
  Check(!HasDotSegment(*safe));
  Check(IsPrintableAsciiWithoutBlanks(*safe));
  Check(safe->find_first_of("?#\\") == std::string::npos);
  for (std::size_t at = safe->find('%'); at != std::string::npos; at = safe->find('%', at + 1)) {
    Check(at + 2 < safe->size() && HexValue((*safe)[at + 1]) >= 0 && HexValue((*safe)[at + 2]) >= 0);
  }
  Check(qlm::SafeStorePath(*safe) == safe);
  Check(PercentDecoded(*safe) == PercentDecoded(WithSlashRunsMadeOne(path)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const std::optional<std::string> base = qlm::NormalizeBaseUrl(text)) {
    Check(base->starts_with("http://") || base->starts_with("https://"));
    Check(!base->ends_with("/") && IsPrintableAsciiWithoutBlanks(*base));
    Check(base->find_first_of("?#@") == std::string::npos);
    Check(qlm::NormalizeBaseUrl(*base) == base);
    const std::string authority = base->substr(base->find("://") + 3);
    Check(!authority.empty() && authority.find('/') == std::string::npos);
    Check(qlm::HostHeaderOf(*base) == authority);
    Check(qlm::ValidatePageUrl(*base + "/").has_value());
  }
  if (const std::optional<std::string> page = qlm::ValidatePageUrl(text)) {
    Check(page->starts_with("http://") || page->starts_with("https://"));
    Check(IsPrintableAsciiWithoutBlanks(*page));
    Check(qlm::ValidatePageUrl(*page) == page);
  }

  if (const std::optional<std::string> path = qlm::StorePathOfAddress(text)) {
    Check(path->starts_with("/"));
    Check(text.find("/store" + *path) != std::string_view::npos);
  }

  CheckSafePath(text);
  const std::optional<std::string> safe = qlm::SafeStorePath(text);
  Check(qlm::StorePageAddress("https://www.example.test", text) ==
        "https://www.example.test" + std::string(qlm::kStorePagePrefix) + safe.value_or(""));
  return 0;
}
