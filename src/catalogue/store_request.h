#pragma once
// What the catalogue download and the on-sale search send to the store API
// alike: the store client's User-Agent, and the base address the paths are
// joined to.
#include <string>
#include <string_view>

#include "support/ascii_text.h"

namespace qlm {

// The User-Agent of the store's own download manager; the store API answers
// the catalogue and the search to it.
inline constexpr std::string_view kStoreUserAgent =
    "Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/5.6.0 "
    "Chrome/45.0.2454.101 Safari/537.36 EA Download Manager Origin/10.0.1.16631";

// `base` without its closing "/", so that paths beginning with "/" can be
// appended ("https://api1.origin.com/" gives "https://api1.origin.com").
inline std::string StoreApiBase(std::string_view base) {
  return std::string(WithoutTrailingSlashes(base));
}

}  // namespace qlm
