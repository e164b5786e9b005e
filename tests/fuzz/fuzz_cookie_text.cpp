// libFuzzer target: the cookie text format.
// Checks: the answer says whether the text (up to a zero byte) is empty; no
// blank host or name is stored; the counts agree with the lists; a copy holds
// the same cookies; and the jar written out as cookie text and read back
// gives the same hosts, names and values in the same order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "support/cookie_jar.h"

namespace {

using qlm::fuzz::Check;

bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Every cookie as "host\0name\0value\n", in the jar's order; also checks the counts.
std::string Listing(const qlm::CookieJar& jar) {
  std::string out;
  std::vector<std::string> hosts;
  const int hostCount = jar.CopyHosts(hosts);
  Check(hostCount == static_cast<int>(hosts.size()) && hostCount == jar.HostCount());
  int total = 0;
  for (const std::string& host : hosts) {
    Check(!IsBlank(host));
    std::vector<std::string> names;
    const int count = jar.CookieNames(host, names);
    Check(count == static_cast<int>(names.size()) && count == jar.CookieCount(host, true));
    total += count;
    for (const std::string& name : names) {
      Check(!IsBlank(name));
      out += host + '\0' + name + '\0' + jar.CookieValue(host, name) + '\n';
    }
  }
  Check(total == jar.CookieCount("", false));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qlm::CookieJar jar;
  const bool loaded = jar.LoadCookieText(text);
  Check(loaded == (!text.empty() && text.front() != '\0'));
  const std::string listing = Listing(jar);

  const qlm::CookieJar copy(jar);
  Check(Listing(copy) == listing);

  // Written back in the text format and read again.
  std::vector<std::string> hosts;
  jar.CopyHosts(hosts);
  std::string written;
  for (const std::string& host : hosts) {
    written += "[" + host + "]\r\n";
    std::vector<std::string> names;
    jar.CookieNames(host, names);
    for (const std::string& name : names) written += name + "=" + jar.CookieValue(host, name) + "\r\n";
  }
  qlm::CookieJar again;
  again.LoadCookieText(written);
  Check(Listing(again) == listing);

  jar.ClearCookies();
  Check(jar.CookieCount("", false) == 0);
  return 0;
}
