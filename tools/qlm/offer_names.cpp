// Names of offers from a catalogue file: the CSV of qlm prices and the
// entries of qlm watch add.
#include "offer_names.h"

#include <ostream>
#include <utility>
#include <vector>

#include "catalogue/catalogue_download.h"
#include "catalogue/game_list_fill.h"
#include "state/app_state.h"
#include "support/file_system.h"
#include "support/gzip_codec.h"
#include "window/memory_toolkit.h"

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
  AppState state;
  state.catalogueText = std::move(bytes);
  // Text ends at its first zero byte, as the program reads the local copy.
  if (const std::size_t zero = state.catalogueText.find('\0'); zero != std::string::npos) {
    state.catalogueText.resize(zero);
  }
  MemoryToolkit toolkit;
  toolkit.SetWaitsSkipped(true);
  toolkit.SetTextHistoryEnabled(false);
  if (!ParseCatalogue(state, toolkit)) return std::nullopt;
  GameList& list = toolkit.List();
  const std::vector<std::string> ids = list.ColumnTexts(kColumnOfferId);
  const std::vector<std::string> english = list.ColumnTexts(kColumnItemName);
  const std::vector<std::string> shown = list.ColumnTexts(kColumnDisplayName);
  NameIndex names;
  for (std::size_t row = 0; row < ids.size(); ++row) {
    names.try_emplace(ids[row], OfferNames{english[row], shown[row]});  // the first listing wins, as in the list
  }
  return names;
}

}  // namespace

bool LoadNames(const std::optional<std::filesystem::path>& given, const std::filesystem::path& dataFolder,
               NameIndex& names, Streams& io) {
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
  return true;
}

}  // namespace qlm::tool
