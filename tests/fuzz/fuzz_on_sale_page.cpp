// libFuzzer target: one answer of the on-sale service, then the on-sale test
// of store paths against what it listed.
// Checks: a text that loads lists one path per game; the indexed on-sale
// test (OnSalePathIndex) answers as the plain search of the paths text does,
// for every listed path, its prefixes and suffixes, and paths taken from the
// input's last line; every listed path is found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/on_sale_feed.h"
#include "catalogue/on_sale_paths.h"
#include "fuzz_check.h"
#include "support/json_document.h"

using qlm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qlm::JsonDocument document;
  qlm::OnSalePage page;
  if (!qlm::ReadOnSalePage(document, text, page)) {
    Check(page.paths.empty() && page.total.empty() && page.visible == 0);
  }
  Check(static_cast<std::int32_t>(page.paths.size()) == std::max(document.MemberCount("games.game"), 0) ||
        page.paths.empty());

  // The feed's text as the state keeps it.
  std::string paths;
  for (const std::string& path : page.paths) paths += path + "\r\n";
  const qlm::OnSalePathIndex index(paths);

  std::vector<std::string_view> probes;
  for (const std::string& path : page.paths) {
    if (probes.size() >= 256) break;
    const std::string_view p = path;
    probes.push_back(p);
    probes.push_back(p.substr(0, p.size() / 2));
    probes.push_back(p.substr(p.size() / 2));
    probes.push_back(p.substr(0, p.rfind('/')));
  }
  const std::string_view lastLine = text.substr(text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1);
  for (std::size_t at = lastLine.find('/'); at != std::string_view::npos && probes.size() < 512;
       at = lastLine.find('/', at + 1)) {
    probes.push_back(lastLine.substr(at, lastLine.find(' ', at) - at));
  }
  probes.push_back("");
  probes.push_back("/");
  for (const std::string_view probe : probes) {
    Check(index.Contains(probe) == qlm::OnSalePathsContain(paths, probe));
  }
  for (const std::string& path : page.paths) Check(index.Contains(path));
  return 0;
}
