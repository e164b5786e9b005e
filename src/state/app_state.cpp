#include "state/app_state.h"

namespace qlm {

std::string HostHeaderOf(std::string_view baseUrl) {
  std::string_view rest = baseUrl;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  // The authority ends at the first "/", "?" or "#".
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // User information is never part of the Host header.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

}  // namespace qlm
