// JsonDocument against RapidJSON's DOM parser on the same generated store
// catalogue (20,000 offers), and the cost of the catalogue parser's field
// reads. Budget: loading at no less than half of RapidJSON's speed, and
// reading every field of every offer by path no dearer than loading.
// BM_JsonDocumentDeep: deeply nested input, the document's peak memory per
// input byte (budget: at most 16) and its time per byte against loading the
// catalogue (budget: at most 3 times).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "bench_catalogue.h"
#include "support/json_document.h"

// Heap use while a deep document loads: every allocation of the program is
// counted while counting is on (the benchmark thread is the only one then).
namespace heap {
bool counting = false;
long long current = 0;
long long peak = 0;
}  // namespace heap

void* CountedAllocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (heap::counting) {
    heap::current += static_cast<long long>(malloc_usable_size(p));
    heap::peak = std::max(heap::peak, heap::current);
  }
  return p;
}

void CountedFree(void* p) noexcept {
  if (p == nullptr) return;
  if (heap::counting) heap::current -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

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

// CPU seconds of this thread: the machine is shared, so wall time says little.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds per byte of loading the catalogue: the best of three loads.
double CatalogueSecondsPerByte() {
  const std::string& text = Catalogue();
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double start = ThreadSeconds();
    qlm::JsonDocument doc;
    benchmark::DoNotOptimize(doc.LoadText(text));
    best = std::min(best, ThreadSeconds() - start);
  }
  return best / static_cast<double>(text.size());
}

// Arg 0: 100 MB of "[" (every container open at the end). Arg 1: 1,000
// arrays each 100,000 deep, closed, in one array. Arg 2: 50 M "[" closed by
// as many "}" (each adds an empty element and leaves a count at its depth).
const std::string& DeepInput(std::int64_t which) {
  if (which == 2) {
    static const std::string mismatched = std::string(50'000'000, '[') + std::string(50'000'000, '}');
    return mismatched;
  }
  static const std::string open(100'000'000, '[');
  static const std::string closed = [] {
    const std::string one = std::string(100'000, '[') + std::string(100'000, ']');
    std::string text = "[";
    text.reserve(1'000 * (one.size() + 1) + 1);
    for (int i = 0; i < 1'000; ++i) text += (i == 0 ? "" : ",") + one;
    return text + "]";
  }();
  return which == 0 ? open : closed;
}

// One load: its peak heap use and thread CPU seconds (the load, not the release).
struct DeepLoad {
  long long peak = 0;
  double seconds = 0;
  std::int32_t nodes = 0;
};
DeepLoad LoadDeep(const std::string& text) {
  DeepLoad load;
  heap::current = 0;
  heap::peak = 0;
  heap::counting = true;
  const double start = ThreadSeconds();
  {
    qlm::JsonDocument doc;
    doc.LoadText(text);
    load.nodes = doc.NodeCount();
    benchmark::DoNotOptimize(load.nodes);
    load.seconds = ThreadSeconds() - start;
  }
  heap::counting = false;
  load.peak = heap::peak;
  return load;
}

// The first load pays for fresh memory from the system (on this machine
// most of its time); the timed loads after it reuse the heap, as the
// catalogue loads of BM_JsonDocumentLoad do, and compare with those.
void BM_JsonDocumentDeep(benchmark::State& state) {
  const std::string& text = DeepInput(state.range(0));
  // Keep what a load frees in the heap for the next: no mmap for big blocks
  // (glibc caps M_MMAP_THRESHOLD at 32 MiB, below the stored text) and no
  // trimming of the top of the heap.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  const DeepLoad first = LoadDeep(text);
  long long peak = first.peak;
  double seconds = 0;
  for (auto _ : state) {
    const DeepLoad load = LoadDeep(text);
    peak = std::max(peak, load.peak);
    seconds += load.seconds;
  }
  mallopt(M_MMAP_MAX, 65536);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  malloc_trim(0);
  const double bytes = static_cast<double>(text.size());
  const double loadSecondsPerByte = CatalogueSecondsPerByte();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["peak_bytes_per_input_byte"] = static_cast<double>(peak) / bytes;
  state.counters["time_per_byte_vs_load"] = seconds / static_cast<double>(state.iterations()) / bytes / loadSecondsPerByte;
  state.counters["first_load_time_per_byte_vs_load"] = first.seconds / bytes / loadSecondsPerByte;
  state.counters["nodes"] = first.nodes;
}
BENCHMARK(BM_JsonDocumentDeep)->Arg(0)->Arg(1)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond);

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
