// The catalogue's gzip path: GzipCodec::DecompressBytes, with its output
// limit and its completeness check, against zlib inflating the same bytes in
// one call into a buffer of the right size. Budget: the codec reaches at
// least 90% of the one-shot speed.
//
// BM_GzipInflaterPieces: the same bytes fed to a GzipInflater in the 16 KiB
// pieces a download receives, into one growing text (no budget; it shows
// what decoding while the body arrives costs).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalogue_generator.h"
#include "support/gzip_codec.h"

namespace {

constexpr std::uint64_t kSeed = 20240601;
constexpr int kOffers = 20000;

struct CatalogueFixture {
  std::string plain;
  std::string gzip;
};

const CatalogueFixture& Catalogue() {
  static const CatalogueFixture fixture = [] {
    CatalogueFixture f;
    f.plain = qlm::sim::GenerateCatalogueJson(kSeed, kOffers);
    qlm::GzipCodec codec;
    codec.MapCodecLibrary();
    f.gzip = codec.CompressBytes(f.plain);
    return f;
  }();
  return fixture;
}

void BM_GzipDecompress(benchmark::State& state) {
  const CatalogueFixture& catalogue = Catalogue();
  qlm::GzipCodec codec;
  codec.MapCodecLibrary();
  for (auto _ : state) {
    bool complete = false;
    std::string out = codec.DecompressBytes(catalogue.gzip, &complete);
    benchmark::DoNotOptimize(out.data());
    if (!complete || out.size() != catalogue.plain.size()) state.SkipWithError("the codec lost bytes");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(catalogue.plain.size()));
  state.counters["gzip_bytes"] = static_cast<double>(catalogue.gzip.size());
  state.counters["plain_bytes"] = static_cast<double>(catalogue.plain.size());
}
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond);

void BM_GzipInflaterPieces(benchmark::State& state) {
  const CatalogueFixture& catalogue = Catalogue();
  constexpr std::size_t kPiece = 16 << 10;
  for (auto _ : state) {
    qlm::GzipInflater inflater;
    std::string out;
    const std::string_view gzip = catalogue.gzip;
    for (std::size_t at = 0; at < gzip.size() && inflater.Feed(gzip.substr(at, kPiece), out); at += kPiece) {
    }
    benchmark::DoNotOptimize(out.data());
    if (!inflater.Complete() || out.size() != catalogue.plain.size()) state.SkipWithError("the inflater lost bytes");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(catalogue.plain.size()));
}
BENCHMARK(BM_GzipInflaterPieces)->Unit(benchmark::kMillisecond);

// The reference: a fresh, uninitialised buffer of exactly the output size
// and a single inflate call with Z_FINISH, which lets zlib skip its
// sliding-window bookkeeping.
void BM_ZlibOneShot(benchmark::State& state) {
  const CatalogueFixture& catalogue = Catalogue();
  const std::size_t size = catalogue.plain.size();
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);  // largest window, gzip framing only
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(catalogue.gzip.data()));
    stream.avail_in = static_cast<uInt>(catalogue.gzip.size());
    stream.next_out = out.get();
    stream.avail_out = static_cast<uInt>(size);
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    benchmark::DoNotOptimize(out.get());
    if (status != Z_STREAM_END) state.SkipWithError("zlib did not reach the end of the stream");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_ZlibOneShot)->Unit(benchmark::kMillisecond);

}  // namespace
