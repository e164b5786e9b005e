/*
 * Reads the "Endpoints" and "Network" sections of the settings file into EndpointSettings and
 * NetworkSettings, and turns those into the HttpSettings a request of each kind is given. Every
 * endpoint value goes through BaseOf, which splits the scheme and authority off the text and
 * checks the host and port; NormalizeBaseUrl then takes only a bare base, ValidatePageUrl also a
 * printable path after it. Two tables drive the reading: each entry names a key, what it may hold
 * and where an accepted value goes. A refused or out-of-range value leaves the default in place
 * and adds a warning quoting it.
 */
#include "state/endpoint_settings.h"

#include <algorithm>
#include <charconv>

#include "support/ini_file.h"
#include "support/ascii_text.h"

namespace qlm {

std::filesystem::path SettingsFilePath(const std::filesystem::path& dataFolder) {
  return dataFolder / std::string(kSettingsFileName);
}

namespace {

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Two forms. In brackets, at least one ":" is needed, so "[::1]" passes and "[1.2]" fails.
// Otherwise the host is a name, and it needs at least one letter or digit, so "a..b" passes and
// "-" or "..." fails.
bool ValidHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    // An IPv6 literal: hex digits, ":" and "." (an embedded IPv4 tail) inside the brackets.
    if (host.size() < 4 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
      if (HexDigitValue(c) < 0 && c != ':' && c != '.') return false;
    }
    return host.find(':') != std::string_view::npos;
  }
  bool anyAlnum = false;
  for (char c : host) {
    if (IsAsciiAlnum(c)) {
      anyAlnum = true;
    } else if (c != '-' && c != '.') {
      return false;
    }
  }
  return anyAlnum;
}

bool ValidPort(std::string_view port) {
  // The length test means a run of more than five digits is refused before parsing. Leading zeros
  // pass ("08080" gives 8080); "0", "+80" and "65536" fail.
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  return ec == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

// Splits "scheme://authority" off `text`; the rest (path and on) goes to `rest`.
std::optional<std::string> BaseOf(std::string_view text, std::string_view& rest) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string scheme = LowerAscii(text.substr(0, sep));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view authority = text.substr(sep + 3);
  const auto end = authority.find_first_of("/?#");
  rest = end == std::string_view::npos ? std::string_view() : authority.substr(end);
  authority = authority.substr(0, end);

  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  // The port follows the last ":" after any bracketed IPv6 literal.
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // For "[::1]" the last ":" lies before "]", so there is no port; "[::1]:8443" gives the port
  // "8443". A "user@" prefix stays in the host and fails ValidHost.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    hasPort = true;
  }
  if (!ValidHost(host) || (hasPort && !ValidPort(port))) return std::nullopt;

  std::string base = scheme + "://" + std::string(host);
  if (hasPort) base += ":" + std::string(port);
  return base;
}

// Which keys hold what kind of value.
enum class ValueKind { Base, OptionalBase, OptionalPage };

// The member pointer lets one loop store into any of the string fields.
struct EndpointKey {
  std::string_view key;
  ValueKind kind;
  std::string EndpointSettings::*field;
};

// CaFile is not here: it is a file path, not a URL, and is read after the loop.
constexpr EndpointKey kEndpointKeys[] = {
    {"StoreApi", ValueKind::Base, &EndpointSettings::storeApi},
    {"StoreWeb", ValueKind::Base, &EndpointSettings::storeWeb},
    {"RateProvider1", ValueKind::Base, &EndpointSettings::rateProvider1},
    {"RateProvider2", ValueKind::Base, &EndpointSettings::rateProvider2},
    {"Maker", ValueKind::OptionalBase, &EndpointSettings::maker},
    {"HomePage", ValueKind::OptionalPage, &EndpointSettings::homePage},
};

}  // namespace

std::optional<std::string> NormalizeBaseUrl(std::string_view text) {
  std::string_view rest;
  std::optional<std::string> base = BaseOf(text, rest);
  if (!base || !(rest.empty() || rest == "/")) return std::nullopt;
  return base;
}

std::optional<std::string> ValidatePageUrl(std::string_view text) {
  std::string_view rest;
  std::optional<std::string> base = BaseOf(text, rest);
  if (!base) return std::nullopt;
  for (char c : rest) {
    // Blanks and control bytes are refused, and so is every byte with the high bit set (UTF-8 text
    // included). Which of the two tests catches those bytes depends on whether char is signed.
    if (c <= ' ' || c >= 127) return std::nullopt;
  }
  return *base + std::string(rest);
}

EndpointSettings ReadEndpointSettings(const std::filesystem::path& settingsFile, std::vector<std::string>* warnings) {
  EndpointSettings endpoints;
  IniFile settings;
  // An unreadable file yields all defaults and one warning.
  if (!settings.Load(settingsFile)) {
    if (warnings) warnings->push_back("cannot read " + settingsFile.string() + "; the default endpoints are used");
    return endpoints;
  }
  for (const EndpointKey& entry : kEndpointKeys) {
    const std::optional<std::string> value = settings.Find(kEndpointSection, entry.key);
    if (!value) continue;
    std::optional<std::string> accepted;
    // An empty value means "none" only for Maker and HomePage. An empty base key reaches
    // NormalizeBaseUrl, is refused and keeps its default.
    if (value->empty() && entry.kind != ValueKind::Base) {
      accepted = std::string();
    } else if (entry.kind == ValueKind::OptionalPage) {
      accepted = ValidatePageUrl(*value);
    } else {
      accepted = NormalizeBaseUrl(*value);
    }
    if (accepted) {
      endpoints.*entry.field = std::move(*accepted);
    } else if (warnings) {
      warnings->push_back(std::string(kEndpointSection) + "." + std::string(entry.key) + " = \"" + *value +
                          "\" is not an http(s) address; using \"" + endpoints.*entry.field + "\"");
    }
  }
  // An empty CaFile leaves none. "certs/ca.pem" beside "/data/QLM.ini" becomes
  // "/data/certs/ca.pem"; the file's existence is not checked here.
  if (const std::optional<std::string> caFile = settings.Find(kEndpointSection, "CaFile"); caFile && !caFile->empty()) {
    const std::filesystem::path path(*caFile);
    endpoints.caFile = (path.is_relative() ? settingsFile.parent_path() / path : path).string();
  }
  return endpoints;
}

namespace {

// One whole-number key of section "Network", its range and where it goes.
struct NetworkKey {
  std::string_view key;
  std::uint64_t low;
  std::uint64_t high;
  // Lambdas without captures convert to these function pointers, which lets the table be
  // constexpr. current supplies the value a warning reports.
  void (*store)(NetworkSettings&, std::uint64_t);
  std::uint64_t (*current)(const NetworkSettings&);
};

// The highs (24 and 86400) fit in int, so the casts in the int stores keep the value.
constexpr NetworkKey kNetworkKeys[] = {
    {"MaxParallelRequests", 1, kMaxParallelRequestsLimit,
     [](NetworkSettings& n, std::uint64_t v) { n.maxParallelRequests = static_cast<int>(v); },
     [](const NetworkSettings& n) { return static_cast<std::uint64_t>(n.maxParallelRequests); }},
    {"MaxResponseBytes", kMinSizeLimitBytes, kMaxSizeLimitBytes,
     [](NetworkSettings& n, std::uint64_t v) { n.maxResponseBytes = v; },
     [](const NetworkSettings& n) { return n.maxResponseBytes; }},
    {"MaxCatalogueBytes", kMinSizeLimitBytes, kMaxSizeLimitBytes,
     [](NetworkSettings& n, std::uint64_t v) { n.maxCatalogueBytes = v; },
     [](const NetworkSettings& n) { return n.maxCatalogueBytes; }},
    {"MaxPriceAnswerBytes", kMinSizeLimitBytes, kMaxSizeLimitBytes,
     [](NetworkSettings& n, std::uint64_t v) { n.maxPriceAnswerBytes = v; },
     [](const NetworkSettings& n) { return n.maxPriceAnswerBytes; }},
    {"MaxRatePageBytes", kMinSizeLimitBytes, kMaxSizeLimitBytes,
     [](NetworkSettings& n, std::uint64_t v) { n.maxRatePageBytes = v; },
     [](const NetworkSettings& n) { return n.maxRatePageBytes; }},
    {"MaxNoticeBytes", kMinSizeLimitBytes, kMaxSizeLimitBytes,
     [](NetworkSettings& n, std::uint64_t v) { n.maxNoticeBytes = v; },
     [](const NetworkSettings& n) { return n.maxNoticeBytes; }},
    {"TransferDeadlineSeconds", 1, kMaxTransferDeadlineSeconds,
     [](NetworkSettings& n, std::uint64_t v) { n.transferDeadlineSeconds = static_cast<int>(v); },
     [](const NetworkSettings& n) { return static_cast<std::uint64_t>(n.transferDeadlineSeconds); }},
    {"QueryDeadlineSeconds", 1, kMaxTransferDeadlineSeconds,
     [](NetworkSettings& n, std::uint64_t v) { n.queryDeadlineSeconds = static_cast<int>(v); },
     [](const NetworkSettings& n) { return static_cast<std::uint64_t>(n.queryDeadlineSeconds); }},
};

}  // namespace

NetworkSettings ReadNetworkSettings(const std::filesystem::path& settingsFile, std::vector<std::string>* warnings) {
  NetworkSettings network;
  IniFile settings;
  // Unlike the endpoints, an unreadable file adds no warning here.
  if (!settings.Load(settingsFile)) return network;
  for (const NetworkKey& entry : kNetworkKeys) {
    const std::optional<std::string> value = settings.Find(kNetworkSection, entry.key);
    if (!value) continue;
    std::uint64_t parsed = 0;
    const char* end = value->data() + value->size();
    // Parsing into an unsigned type refuses "-1" and "+6", and a trailing blank leaves stop short
    // of end, so "6 " fails. Overflow sets error.
    const auto [stop, error] = std::from_chars(value->data(), end, parsed);
    if (error == std::errc() && stop == end && parsed >= entry.low && parsed <= entry.high) {
      entry.store(network, parsed);
    } else if (warnings) {
      warnings->push_back(std::string(kNetworkSection) + "." + std::string(entry.key) + " = \"" + *value +
                          "\" is not a whole number from " + std::to_string(entry.low) + " to " +
                          std::to_string(entry.high) + "; using " + std::to_string(entry.current(network)));
    }
  }
  return network;
}

HttpSettings HttpSettingsFor(const EndpointSettings& endpoints, const NetworkSettings& network, RequestKind kind) {
  HttpSettings settings;
  settings.caFile = endpoints.caFile;
  switch (kind) {
    case RequestKind::Other:
      settings.maxResponseBytes = network.maxResponseBytes;
      break;
    case RequestKind::PriceAnswer:
      // The general limit still caps each kind: MaxPriceAnswerBytes of 8 MiB with MaxResponseBytes
      // of 2 MiB gives 2 MiB.
      settings.maxResponseBytes = std::min(network.maxPriceAnswerBytes, network.maxResponseBytes);
      break;
    case RequestKind::RatePage:
      settings.maxResponseBytes = std::min(network.maxRatePageBytes, network.maxResponseBytes);
      break;
    case RequestKind::Notice:
      settings.maxResponseBytes = std::min(network.maxNoticeBytes, network.maxResponseBytes);
      break;
  }
  settings.transferDeadline = std::chrono::seconds(network.transferDeadlineSeconds);
  // The std::function callbacks are copied into each HttpSettings, so every request carries its
  // own copy.
  settings.failureLog = network.failureLog;
  settings.progress = network.progress;
  return settings;
}

}  // namespace qlm
