// Text support over catalogue- and page-sized inputs, each against a plain
// reference on the same bytes:
//   - DecodeUtf8 over a whole generated catalogue against copying the bytes
//     (the ASCII fast path should keep it within a small factor of a copy);
//   - RegexMatcher with the rate-page pattern over a page of several megabytes
//     against std::string::find of the same cell.
#include <benchmark/benchmark.h>

#include <string>

#include "catalogue_generator.h"
#include "support/regex_matcher.h"
#include "support/text_stream_decoder.h"

namespace {

const std::string& Catalogue() {
  static const std::string text = qlm::sim::GenerateCatalogueJson(20240601, 20000);
  return text;
}

const std::string& LargeRatePage() {
  static const std::string page = [] {
    std::string p;
    const std::string row = "<tr><td>2</td><td>0.1</td><td>x</td></tr>";
    while (p.size() < 6 * 1024 * 1024) {
      for (int k = 0; k < 200; ++k) p += row;
      p += "\r\n";
    }
    return p + "<tr><td>1</td><td>4.4312</td><td>CNY</td></tr>\r\n";
  }();
  return page;
}

void BM_DecodeUtf8Catalogue(benchmark::State& state) {
  const std::string& bytes = Catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(qlm::DecodeUtf8(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeUtf8Catalogue)->Unit(benchmark::kMillisecond);

void BM_CopyCatalogueReference(benchmark::State& state) {
  const std::string& bytes = Catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(std::string(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_CopyCatalogueReference)->Unit(benchmark::kMillisecond);

void BM_RegexRatePage(benchmark::State& state) {
  const std::string& page = LargeRatePage();
  for (auto _ : state) {
    qlm::RegexMatcher re;
    re.Compile("<td>1</td><td>(.*?)</td><td>");
    re.Search(page);
    benchmark::DoNotOptimize(re.SubMatchText(1, 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_RegexRatePage)->Unit(benchmark::kMillisecond);

void BM_FindRatePageReference(benchmark::State& state) {
  const std::string& page = LargeRatePage();
  const std::string start = "<td>1</td><td>";
  for (auto _ : state) {
    const auto at = page.find(start);
    const auto end = page.find("</td><td>", at + start.size());
    benchmark::DoNotOptimize(page.substr(at + start.size(), end - at - start.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_FindRatePageReference)->Unit(benchmark::kMillisecond);

}  // namespace
