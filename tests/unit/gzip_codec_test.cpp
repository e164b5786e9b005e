#include "support/gzip_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qlm {
namespace {

// "hello\n" as written by the gzip command-line tool (gzip -n): a foreign
// encoder, so the format is pinned and not only our own round trip.
const unsigned char kHelloGzip[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xcb, 0x48, 0xcd,
                                    0xc9, 0xc9, 0xe7, 0x02, 0x00, 0x20, 0x30, 0x3a, 0x36, 0x06, 0x00, 0x00, 0x00};

std::string HelloGzip() { return std::string(reinterpret_cast<const char*>(kHelloGzip), sizeof kHelloGzip); }

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

// Text that compresses like a catalogue: repetitive JSON-ish records.
std::string CatalogueLikeText(std::size_t size) {
  std::string out;
  std::mt19937 rng(7);
  for (int i = 0; out.size() < size; ++i) {
    out += "{\"offerId\":\"Origin.OFR.50.";
    out += std::to_string(rng() % 10000000);
    out += "\",\"displayName\":\"游戏 ";
    out += std::to_string(i);
    out += "\u2122\",\"price\":";
    out += std::to_string(rng() % 10000);
    out += "},\n";
  }
  out.resize(size);
  return out;
}

// What zlib's own one-shot gunzip makes of `gzip_data` (checks that the
// codec's output is standard gzip).
std::string ZlibGunzip(const std::string& gzip_data, std::size_t expected_size) {
  std::string out(expected_size + 1, '\0');
  z_stream stream{};
  inflateInit2(&stream, 15 + 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip_data.data()));
  stream.avail_in = static_cast<uInt>(gzip_data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return status == Z_STREAM_END ? out : std::string("<zlib failed>");
}

class GzipCodecTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(codec_.MapCodecLibrary()); }
  GzipCodec codec_;
};

TEST_F(GzipCodecTest, ReadsGzipWrittenByTheGzipTool) {
  EXPECT_EQ(codec_.DecompressBytes(HelloGzip()), "hello\n");
}

TEST_F(GzipCodecTest, RoundTripsAndWritesStandardGzip) {
  struct Case {
    const char* what;
    std::string data;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"zero bytes inside", std::string("a\0b\0\0c", 6)},
      {"exactly one window", CatalogueLikeText(8192)},
      {"one window and one byte", CatalogueLikeText(8193)},
      {"incompressible", RandomBytes(100'000, 1)},
      // Compresses about 1000:1: many output windows per input window.
      {"long run of zeros", std::string(20 << 20, '\0')},
      {"several MB of text", CatalogueLikeText(6 << 20)},
  };
  for (const Case& c : cases) {
    const std::string gz = codec_.CompressBytes(c.data);
    ASSERT_FALSE(gz.empty()) << c.what;
    EXPECT_EQ(ZlibGunzip(gz, c.data.size()) == c.data, true) << c.what;
    const std::string back = codec_.DecompressBytes(gz);
    EXPECT_EQ(back.size(), c.data.size()) << c.what;
    EXPECT_TRUE(back == c.data) << c.what;
  }
}

TEST_F(GzipCodecTest, InputThatIsNotGzipGivesNothing) {
  // A zlib stream of the same text: right algorithm, wrong framing.
  std::string zlib_framed(256, '\0');
  uLongf zlib_size = zlib_framed.size();
  compress(reinterpret_cast<Bytef*>(zlib_framed.data()), &zlib_size, reinterpret_cast<const Bytef*>("hello\n"), 6);
  zlib_framed.resize(zlib_size);

  const std::string inputs[] = {
      "", "not gzip at all", std::string(1, '\x1f'), RandomBytes(50'000, 2), zlib_framed,
      HelloGzip().substr(0, 5),  // cut inside the header
  };
  for (const std::string& input : inputs) {
    EXPECT_EQ(codec_.DecompressBytes(input), "") << input.size() << " bytes";
  }
}

TEST_F(GzipCodecTest, TruncatedFileGivesThePrefixDecodedSoFar) {
  const std::string text = CatalogueLikeText(2 << 20);
  const std::string gz = codec_.CompressBytes(text);
  // Cut in the data (about a quarter and half of it decodable), and in the
  // trailer (all of it decodable, the check values missing).
  struct Case {
    std::size_t cut;
    bool all_data;
  };
  const Case cases[] = {{gz.size() / 4, false}, {gz.size() / 2, false}, {gz.size() - 8, true}, {gz.size() - 1, true}};
  for (const Case& c : cases) {
    const std::string partial = codec_.DecompressBytes(gz.substr(0, c.cut));
    EXPECT_TRUE(text.compare(0, partial.size(), partial) == 0) << "not a prefix at cut " << c.cut;
    if (c.all_data) {
      EXPECT_EQ(partial.size(), text.size()) << c.cut;
    } else {
      EXPECT_GT(partial.size(), 0u) << c.cut;
      EXPECT_LT(partial.size(), text.size()) << c.cut;
    }
  }
}

TEST_F(GzipCodecTest, DamagedTrailerKeepsEverythingDecoded) {
  // The check value is read only after the data: the loop ends on the error
  // with all output already produced.
  std::string gz = HelloGzip();
  gz[gz.size() - 8] ^= 0x01;  // CRC-32
  EXPECT_EQ(codec_.DecompressBytes(gz), "hello\n");
}

TEST_F(GzipCodecTest, StopsAtTheEndOfTheFirstMember) {
  const std::string second = codec_.CompressBytes("second member");
  EXPECT_EQ(codec_.DecompressBytes(HelloGzip() + second), "hello\n");
  EXPECT_EQ(codec_.DecompressBytes(HelloGzip() + "trailing garbage"), "hello\n");
}

TEST_F(GzipCodecTest, ForgedSizeInTrailerDoesNotMatter) {
  // The trailer's size field serves only as an allocation hint.
  for (const std::uint32_t claimed : {0u, 1u, 0xFFFFFFFFu}) {
    std::string gz = codec_.CompressBytes(CatalogueLikeText(100'000));
    for (int i = 0; i < 4; ++i) gz[gz.size() - 4 + i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
    EXPECT_EQ(codec_.DecompressBytes(gz), CatalogueLikeText(100'000)) << claimed;
  }
}

TEST_F(GzipCodecTest, HighlyCompressedBombStopsAtTheOutputLimit) {
  // 64 MiB of zeros compress to about 64 KiB; the limit keeps the output (and
  // memory) bounded and gives the prefix decoded until then.
  const std::string gz = codec_.CompressBytes(std::string(std::size_t{64} << 20, '\0'));
  GzipCodec limited;
  limited.MapCodecLibrary();
  limited.SetOutputLimit(std::size_t{1} << 20);
  const std::string out = limited.DecompressBytes(gz);
  EXPECT_EQ(out.size(), std::size_t{1} << 20);
  EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
}

// Only a member that ends with a right trailer, within the limit, is complete.
TEST_F(GzipCodecTest, CompleteOnlyForAWholeMemberWithItsTrailer) {
  const std::string text(50000, 'x');
  const std::string whole = codec_.CompressBytes(text + "end");
  std::string badCrc = whole;
  badCrc[whole.size() - 8] = static_cast<char>(badCrc[whole.size() - 8] ^ 0x5a);
  std::string badLength = whole;
  badLength[whole.size() - 1] = static_cast<char>(badLength[whole.size() - 1] ^ 0x01);
  const std::pair<std::string, bool> cases[] = {
      {whole, true},
      {whole + "trailing bytes after the member", true},
      {whole.substr(0, whole.size() - 8), false},  // no trailer
      {whole.substr(0, whole.size() - 3), false},  // part of it
      {whole.substr(0, whole.size() / 2), false},
      {badCrc, false},
      {badLength, false},
      {std::string(), false},
      {"not gzip at all", false},
  };
  for (const auto& [bytes, expected] : cases) {
    bool complete = !expected;
    codec_.DecompressBytes(bytes, &complete);
    EXPECT_EQ(complete, expected) << bytes.size() << " bytes";
  }
  GzipCodec limited;
  limited.MapCodecLibrary();
  limited.SetOutputLimit(1000);
  bool complete = true;
  EXPECT_EQ(limited.DecompressBytes(whole, &complete).size(), 1000u);
  EXPECT_FALSE(complete);
}

TEST(GzipCodec, NotReadyBeforeMapping) {
  GzipCodec codec;
  EXPECT_FALSE(codec.IsReady());
  EXPECT_EQ(codec.DecompressBytes(HelloGzip()), "");
  EXPECT_FALSE(codec.DecompressPieces(HelloGzip(), [](std::string_view) { ADD_FAILURE() << "nothing to hand on"; }));
  EXPECT_EQ(codec.CompressBytes("data"), "");
  const GzipCodec copy = [&] {
    codec.MapCodecLibrary();
    return codec;
  }();
  EXPECT_TRUE(copy.IsReady());
  EXPECT_EQ(copy.DecompressBytes(HelloGzip()), "hello\n");
}

}  // namespace
}  // namespace qlm

namespace qlm {
namespace {

// Feeds `gz` to a GzipInflater in pieces of `piece` bytes (the last one
// shorter), stopping when it wants no more, as a download would.
std::string FeedInPieces(const std::string& gz, std::size_t piece, std::size_t limit, bool& complete) {
  GzipInflater inflater(limit);
  std::string text;
  for (std::size_t at = 0; at < gz.size(); at += piece) {
    if (!inflater.Feed(std::string_view(gz).substr(at, piece), text)) break;
  }
  EXPECT_EQ(inflater.TextSize(), text.size());
  complete = inflater.Complete();
  return text;
}

struct PieceCase {
  const char* what;
  std::string gz;
  std::size_t limit;
};

// A gzip file of `text` whole, cut, damaged and limited, as a download may
// bring it.
std::vector<PieceCase> DamagedForms(const GzipCodec& codec, const std::string& text) {
  const std::string gz = codec.CompressBytes(text);
  std::string badCrc = gz;
  badCrc[gz.size() - 8] = static_cast<char>(badCrc[gz.size() - 8] ^ 0x5a);
  std::string corrupt = gz;
  corrupt[gz.size() / 2] = static_cast<char>(corrupt[gz.size() / 2] ^ 0xff);
  return {
      {"whole member", gz, GzipCodec::kDefaultOutputLimit},
      {"bytes after the member", gz + codec.CompressBytes("second member"), GzipCodec::kDefaultOutputLimit},
      {"cut in the data", gz.substr(0, gz.size() / 3), GzipCodec::kDefaultOutputLimit},
      {"cut in the trailer", gz.substr(0, gz.size() - 3), GzipCodec::kDefaultOutputLimit},
      {"bad CRC", badCrc, GzipCodec::kDefaultOutputLimit},
      {"corrupt data", corrupt, GzipCodec::kDefaultOutputLimit},
      {"over the limit", gz, text.size() / 3},
      {"exactly the limit", gz, text.size()},
      {"one byte short of the limit", gz, text.size() - 1},
  };
}

// DecompressPieces hands on, in order and on the caller's thread, what
// DecompressBytes gives, with the same answer; `text` is the whole file's.
void ExpectHandedOnAsWhole(const PieceCase& c, const std::string& text) {
  GzipCodec limited;
  limited.MapCodecLibrary();
  limited.SetOutputLimit(c.limit);
  bool wholeComplete = false;
  const std::string whole = limited.DecompressBytes(c.gz, &wholeComplete);
  std::string handed;
  std::size_t pieces = 0;
  const std::thread::id caller = std::this_thread::get_id();
  const bool handedComplete = limited.DecompressPieces(c.gz, [&](std::string_view part) {
    EXPECT_FALSE(part.empty()) << c.what;
    EXPECT_EQ(std::this_thread::get_id(), caller) << c.what;
    handed += part;
    ++pieces;
  });
  EXPECT_TRUE(handed == whole) << c.what << ": " << handed.size() << " bytes handed on of " << whole.size();
  EXPECT_EQ(handedComplete, wholeComplete) << c.what;
  if (whole.size() == text.size()) EXPECT_GT(pieces, 1u) << c.what << ": the text should come in pieces";
}

// Whatever the pieces, the streamed answer is the one-call answer.
TEST(GzipInflater, AnyPiecesGiveWhatDecompressBytesGives) {
  GzipCodec codec;
  codec.MapCodecLibrary();
  const std::string text = CatalogueLikeText(300'000);
  std::vector<PieceCase> cases = DamagedForms(codec, text);
  cases.push_back({"not gzip", "not gzip at all, but long enough to be fed in pieces", GzipCodec::kDefaultOutputLimit});
  cases.push_back({"empty", "", GzipCodec::kDefaultOutputLimit});
  cases.push_back({"a bomb", codec.CompressBytes(std::string(std::size_t{8} << 20, '\0')), std::size_t{1} << 20});
  for (const PieceCase& c : cases) {
    bool wholeComplete = false;
    GzipCodec limited;
    limited.MapCodecLibrary();
    limited.SetOutputLimit(c.limit);
    const std::string whole = limited.DecompressBytes(c.gz, &wholeComplete);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{16384}, c.gz.size() + 1}) {
      bool complete = !wholeComplete;
      const std::string streamed = FeedInPieces(c.gz, piece, c.limit, complete);
      EXPECT_EQ(streamed.size(), whole.size()) << c.what << ", pieces of " << piece;
      EXPECT_TRUE(streamed == whole) << c.what << ", pieces of " << piece;
      EXPECT_EQ(complete, wholeComplete) << c.what << ", pieces of " << piece;
    }
    // Handed on in pieces, as the catalogue download reads it.
    ExpectHandedOnAsWhole(c, text);
  }
}

// A file of a few MB is decoded on a second thread while the caller reads
// the pieces before: the same text, the same answers, and a reader that
// gives up stops the decoder.
TEST(GzipCodec, LargeFileHandedOnWhileItIsDecoded) {
  GzipCodec codec;
  codec.MapCodecLibrary();
  const std::string text = CatalogueLikeText(std::size_t{3} << 20);
  const std::vector<PieceCase> cases = DamagedForms(codec, text);
  ASSERT_GT(cases.front().gz.size(), std::size_t{256} << 10) << "large enough for the decoder to run ahead";
  for (const PieceCase& c : cases) ExpectHandedOnAsWhole(c, text);

  struct ReaderGaveUp {};
  int pieces = 0;
  EXPECT_THROW(codec.DecompressPieces(cases.front().gz,
                                      [&](std::string_view) {
                                        if (++pieces == 2) throw ReaderGaveUp{};
                                      }),
               ReaderGaveUp);
  EXPECT_EQ(pieces, 2);
  std::string again;
  EXPECT_TRUE(codec.DecompressPieces(cases.front().gz, [&](std::string_view part) { again += part; }));
  EXPECT_TRUE(again == text);
}

TEST(GzipInflater, AppendsToTheTextItIsGivenAndStopsAtTheEnd) {
  GzipInflater inflater;
  std::string text = "kept: ";
  EXPECT_FALSE(inflater.Feed(HelloGzip(), text));
  EXPECT_TRUE(inflater.Complete());
  EXPECT_FALSE(inflater.WantsMore());
  // Once ended it reads nothing more.
  EXPECT_FALSE(inflater.Feed(HelloGzip(), text));
  EXPECT_EQ(text, "kept: hello\n");
  EXPECT_EQ(inflater.TextSize(), 6u);
}

TEST(GzipInflater, WantsMoreUntilTheMemberEnds) {
  GzipInflater inflater;
  std::string text;
  const std::string gz = HelloGzip();
  EXPECT_TRUE(inflater.Feed(gz.substr(0, 12), text));
  EXPECT_TRUE(inflater.Feed("", text));  // an empty piece changes nothing
  EXPECT_TRUE(inflater.WantsMore());
  EXPECT_FALSE(inflater.Complete());
  EXPECT_FALSE(inflater.Feed(gz.substr(12), text));
  EXPECT_TRUE(inflater.Complete());
  EXPECT_EQ(text, "hello\n");
}

}  // namespace
}  // namespace qlm
