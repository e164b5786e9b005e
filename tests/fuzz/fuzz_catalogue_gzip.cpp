// libFuzzer target: a downloaded catalogue, from the gzip body to the rows of
// the game list, in memory.
// Input: the first byte chooses. Even: the rest is the gzip body as
// downloaded. Odd: the rest is the catalogue text itself; it is compressed,
// which must decompress to the same bytes, and cut short where the second
// byte says, which must be reported incomplete and give a prefix of the text.
// Every body is also decoded in pieces, as it would arrive, by a
// GzipInflater, and handed on in pieces as the download reads it, which must
// give the same text and the same completeness.
// Then, as the download does, a body that does not decompress completely
// counts as no text. Checks of the parse: a failure is Unparsable and hands
// over no rows; a success hands over every row it counts and at most one per
// offer; putting the rows on sale first keeps each group's order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/game_list_fill.h"
#include "fuzz_check.h"
#include "support/gzip_codec.h"
#include "support/json_document.h"
#include "window/memory_toolkit.h"

namespace {

using qlm::fuzz::Check;

// Far below the real limit, so that a bomb in the corpus stays quick.
constexpr std::size_t kOutputLimit = std::size_t{4} << 20;

// `piece` (at least 1) sets the size of the streamed pieces.
std::string Decompress(const qlm::GzipCodec& codec, std::string_view body, std::size_t piece, bool& complete) {
  complete = false;
  std::string text = codec.DecompressBytes(body, &complete);
  Check(text.size() <= kOutputLimit);

  qlm::GzipInflater inflater(kOutputLimit);
  std::string streamed;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    if (!inflater.Feed(body.substr(at, piece), streamed)) break;
  }
  Check(streamed == text && inflater.Complete() == complete && inflater.TextSize() == text.size());

  // As the download reads it: the text handed on in pieces.
  std::string handed;
  const bool handedComplete = codec.DecompressPieces(body, [&handed](std::string_view part) { handed += part; });
  Check(handed == text && handedComplete == complete);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  qlm::GzipCodec codec;
  codec.MapCodecLibrary();
  codec.SetOutputLimit(kOutputLimit);

  // Pieces of 1 to 64 bytes, or of 1 to 128 KiB, as the first byte says.
  const std::size_t piece = data[0] < 128 ? data[0] / 2 + 1 : std::size_t{data[0] - 127} << 10;

  std::string text;
  bool complete = false;
  if (data[0] % 2 == 0) {
    text = Decompress(codec, rest, piece, complete);
  } else {
    if (rest.size() > kOutputLimit) return 0;
    const std::string body = codec.CompressBytes(rest);
    Check(!body.empty());
    text = Decompress(codec, body, piece, complete);
    Check(complete && text == rest);
    const std::size_t cut = size > 1 ? data[1] % body.size() : 0;
    bool cutComplete = true;
    const std::string part = Decompress(codec, std::string_view(body).substr(0, cut), piece, cutComplete);
    Check(!cutComplete && rest.starts_with(part));
  }
  if (!complete) text.clear();

  qlm::MemoryToolkit ui;
  ui.SetWaitsSkipped(true);
  const std::string onSalePaths = "/game/standard\r\n/starfall/starfall-legion/deluxe\r\n";
  qlm::JsonDocument doc;
  doc.LoadText(text);
  const std::int32_t offers = doc.MemberCount("offers");

  const qlm::FillOptions options{std::chrono::milliseconds(0), 64};
  const auto parsed =
      qlm::ParseCatalogueText(text, qlm::CatalogueParseInput{onSalePaths, {}, options}, qlm::GameListEvents(ui));
  if (!parsed) {
    Check(parsed.error() == qlm::CatalogueFailure::Unparsable);
    Check(ui.List().RowCount() == 0);
    return 0;
  }
  Check(parsed->listed == static_cast<std::size_t>(ui.List().RowCount()));
  qlm::GameList& list = ui.List();
  Check(list.RowCount() <= std::max(offers, 0));

  // On sale first, each group in its former order.
  std::vector<std::string> before = list.ColumnTexts(qlm::kColumnOfferId);
  const std::vector<std::string> types = list.ColumnTexts(qlm::kColumnType);
  std::vector<std::string> expected;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < before.size(); ++i) {
      if ((types[i].find('S') != std::string::npos) == (pass == 0)) expected.push_back(before[i]);
    }
  }
  qlm::SortOnSaleFirst(list);
  Check(list.ColumnTexts(qlm::kColumnOfferId) == expected);
  return 0;
}
