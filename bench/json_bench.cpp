// JsonDocument against RapidJSON's DOM parser on the same generated store
// catalogue (20,000 offers), and the cost of the catalogue parser's field
// reads. Budget: loading at no less than a quarter of RapidJSON's speed, and
// reading every field of every offer by path no dearer than loading.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "bench_catalogue.h"
#include "support/json_document.h"

namespace {


const std::string& Catalogue() { return qlm::bench::TheCatalogueInputs().catalogue; }

void BM_JsonDocumentLoad(benchmark::State& state) {
  const std::string& text = Catalogue();
  for (auto _ : state) {
    qlm::JsonDocument doc;
    benchmark::DoNotOptimize(doc.LoadText(text));
    benchmark::DoNotOptimize(doc.NodeCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonDocumentLoad)->Unit(benchmark::kMillisecond);

void BM_RapidJsonParse(benchmark::State& state) {
  const std::string& text = Catalogue();
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(doc.HasParseError());
    benchmark::DoNotOptimize(doc.MemberCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);

// Every field the catalogue parser reads, for every offer, the way it reads
// them: a fresh path text per field, GetText without decoding, MemberCount
// for the locales. Bytes are the catalogue's, so the figure compares with
// loading directly.
void BM_CatalogueFieldReads(benchmark::State& state) {
  const std::string& text = Catalogue();
  qlm::JsonDocument doc;
  if (!doc.LoadText(text)) {
    state.SkipWithError("catalogue did not load");
    return;
  }
  static constexpr const char* kSuffixes[] = {
      "].countries.isPurchasable", "].itemName",   "].gameDistributionSubType",      "].offerType",
      "].offerId",                 "].countries.hasSubscriberDiscount", "].countries.giftable",
      "].offerPath",               "].i18n.displayName", "].platforms[0].releaseDate",
  };
  std::size_t checksum = 0;
  for (auto _ : state) {
    const std::int32_t n = doc.MemberCount("offers");
    for (std::int32_t i = 0; i < n; ++i) {
      const std::string prefix = "offers[" + std::to_string(i);
      for (const char* suffix : kSuffixes) checksum += doc.GetText(prefix + suffix).size();
      const std::int32_t locales = doc.MemberCount(prefix + "].softwareLocales");
      for (std::int32_t j = 0; j < locales; ++j) {
        checksum += doc.GetText(prefix + "].softwareLocales[" + std::to_string(j) + "]").size();
      }
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["catalogue_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["nodes"] = doc.NodeCount();
}
BENCHMARK(BM_CatalogueFieldReads)->Unit(benchmark::kMillisecond);

}  // namespace
