// Names of offers from a catalogue file: the CSV of qlm prices and the
// entries of qlm watch add.
#include "offer_names.h"

#include <ostream>
#include <utility>
#include <vector>

#include "catalogue/catalogue_load.h"
#include "support/ascii_text.h"
#include "support/file_system.h"
#include "support/gzip_codec.h"

namespace qlm::tool {
namespace {

// The names of the offers the catalogue `bytes` lists (JSON text, or the
// store's gzip file of it), as loading it into the game list gives them.
// nullopt when it is no catalogue.
std::optional<NameIndex> CatalogueNames(std::string bytes) {
  // A gzip member starts with the bytes 1F 8B (RFC 1952, 2.3.1).
  if (bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b') {
    GzipCodec codec;
    codec.MapCodecLibrary();
    bool complete = false;
    bytes = codec.DecompressBytes(bytes, &complete);
    if (!complete) return std::nullopt;
  }
  // Text ends at its first zero byte, as the program reads the local copy.
  CutAtZeroByte(bytes);
  NameIndex names;
  CatalogueEvents events;
  events.rows = [&names](CatalogueRows&& rows) {
    for (std::size_t row = 0; row < rows.size(); ++row) {
      // The first listing wins, as in the list.
      names.try_emplace(std::move(rows.offerIds[row]),
                        OfferNames{std::move(rows.itemNames[row]), std::move(rows.displayNames[row])});
    }
  };
  if (!ParseCatalogueText(std::move(bytes), CatalogueParseInput{}, events)) return std::nullopt;
  return names;
}

}  // namespace

bool LoadNames(const std::optional<std::filesystem::path>& given, const std::filesystem::path& dataFolder,
               NameIndex& names, Streams& io, bool* wasRead) {
  if (wasRead != nullptr) *wasRead = false;
  const std::filesystem::path file = given ? *given : LocalCopyPath(dataFolder);
  std::error_code error;
  if (!given && !std::filesystem::exists(file, error)) return true;
  const std::optional<std::string> bytes = ReadWholeFile(file, &error);
  std::optional<NameIndex> read;
  if (bytes) read = CatalogueNames(*bytes);
  if (!read) {
    io.err << "qlm: " << file.string() << ": "
           << (bytes ? std::string("no catalogue that can be read") : error.message()) << "\n";
    if (given) return false;
    io.err << "qlm: the games' names stay empty\n";
    return true;
  }
  names = std::move(*read);
  if (wasRead != nullptr) *wasRead = true;
  return true;
}

}  // namespace qlm::tool
