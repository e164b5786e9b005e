#pragma once
// Reading the hosts of the program from section "Endpoints" of "QLM.ini".
//
// The values end up in addresses the program requests and in the "Host"
// header, so only plain base URLs are taken: "http://" or "https://", a host
// name or IP address, an optional port, and at most a closing "/". Anything
// else (a path, a query, user information, blanks, another scheme) could make
// a request go somewhere the setting does not plainly say, so such a value is
// refused and the default kept, with a warning naming the key.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.h"

namespace qlm {

inline constexpr std::string_view kEndpointSection = "Endpoints";
// The settings file of a data folder: the hosts, the rates and their date.
inline constexpr std::string_view kSettingsFileName = "QLM.ini";

// The settings file in a data folder.
std::filesystem::path SettingsFilePath(const std::filesystem::path& dataFolder);

// `text` as a base URL in the form the program joins paths to: the scheme in
// lower case, "://", the host, ":port" when one is given, and no closing "/".
// Nothing when it is not an http(s) base URL with a host: the host is a name
// of letters, digits, "-" and "." (at least one letter or digit) or an IPv6
// address in brackets; the port is 1 to 65535.
std::optional<std::string> NormalizeBaseUrl(std::string_view text);

// `text` as an http(s) page address (the home page): a base URL as above
// followed by a path, query or fragment of printable ASCII without blanks
// (other characters percent-encoded). Nothing otherwise.
std::optional<std::string> ValidatePageUrl(std::string_view text);

// The endpoints of the settings file `settingsFile` (normally
// SettingsFilePath(dataFolder)). A missing file, section or key keeps the
// default of EndpointSettings. For a value that is refused the default is
// kept and a line naming the key and the value is added to `warnings`
// (when given). "Maker" and "HomePage" may be empty (none). "CaFile" is a
// file path, taken as written; a relative one is taken from the folder of
// the settings file.
EndpointSettings ReadEndpointSettings(const std::filesystem::path& settingsFile,
                                      std::vector<std::string>* warnings = nullptr);

inline constexpr std::string_view kNetworkSection = "Network";
inline constexpr int kMaxParallelRequestsLimit = 24;
// The ranges of the size and time settings of section "Network".
inline constexpr std::uint64_t kMinSizeLimitBytes = 1024;
inline constexpr std::uint64_t kMaxSizeLimitBytes = std::uint64_t{4} << 30;
inline constexpr int kMaxTransferDeadlineSeconds = 86400;

// The network settings of the settings file: MaxParallelRequests (1 to 24),
// MaxResponseBytes, MaxCatalogueBytes, MaxPriceAnswerBytes, MaxRatePageBytes
// and MaxNoticeBytes (1024 to 4 GiB), TransferDeadlineSeconds and
// QueryDeadlineSeconds (1 to 86400). A missing file, section or key keeps the default of
// NetworkSettings; a value that is no whole number in its range keeps the
// default and adds a warning naming the key.
NetworkSettings ReadNetworkSettings(const std::filesystem::path& settingsFile,
                                    std::vector<std::string>* warnings = nullptr);

// What a request fetches, which decides the largest body it takes.
enum class RequestKind {
  Other,        // the catalogue, the on-sale pages: MaxResponseBytes
  PriceAnswer,  // the smaller of MaxPriceAnswerBytes and MaxResponseBytes
  RatePage,     // the smaller of MaxRatePageBytes and MaxResponseBytes
  Notice,       // the smaller of MaxNoticeBytes and MaxResponseBytes
};

// What each request of the program is given: the extra CA bundle of the
// endpoints and the limits and failure log of the network settings, the
// size limit the one of `kind`.
HttpSettings HttpSettingsFor(const EndpointSettings& endpoints, const NetworkSettings& network,
                             RequestKind kind = RequestKind::Other);

}  // namespace qlm
