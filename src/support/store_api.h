#pragma once
// What every request to the store's API shares: the base address the paths
// are joined to, and the User-Agent each of its services is asked with.
#include <string>
#include <string_view>

#include "support/ascii_text.h"

namespace qlm {

// The User-Agent of the store's own download manager; the store API answers
// the catalogue and the on-sale search to it.
inline constexpr std::string_view kStoreUserAgent =
    "Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/5.6.0 "
    "Chrome/45.0.2454.101 Safari/537.36 EA Download Manager Origin/10.0.1.16631";
// The User-Agent the price service is asked with.
inline constexpr std::string_view kPriceUserAgent = "Mozilla/5.0 EA Download Manager Origin/10.0.1.16631";

// The StoreApi endpoint without its closing "/", so that paths beginning with
// "/" can be appended ("https://api1.origin.com/" gives "https://api1.origin.com").
inline std::string StoreApiBase(std::string_view storeApi) { return std::string(WithoutTrailingSlashes(storeApi)); }

}  // namespace qlm
