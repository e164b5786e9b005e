// qlm catalogue: loads the store's catalogue through the catalogue service as
// the program does at start-up (on-sale feed, download or local copy, the
// rows), puts the rows in the window's order (on sale first, then the search
// and the sort asked) and prints them with the caption and the messages the
// window would show.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue_download.h"
#include "catalogue/catalogue_load.h"
#include "catalogue/game_list_fill.h"
#include "catalogue/on_sale_feed.h"
#include "command.h"
#include "command_context.h"
#include "listtools/list_tools_cache.h"
#include "listtools/search_and_sort.h"
#include "progress.h"
#include "support/ascii_text.h"
#include "support/region_table.h"
#include "support/record_text.h"
#include "window/game_list_column.h"
#include "window/toolkit.h"
#include "window/window_layout.h"

namespace qlm::tool {
namespace {

struct CatalogueArgs {
  DataFolderOptions folder;  // --data-dir, --store, --ca-file
  std::string region = "TW";
  std::string language = "en";
  std::vector<int> columns;  // empty: all
  std::optional<std::string> search;  // typed into the search box, then Enter
  std::optional<int> sort;            // the sort box closed at this position
};

bool ParseColumns(std::string_view text, std::vector<int>& columns) {
  columns.clear();
  while (true) {
    const auto comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    int column = -1;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), column);
    if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size() || column < 0 ||
        column >= kGameListColumns) {
      return false;
    }
    columns.push_back(column);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// False, with the reason on io.err, for an argument that does not fit.
bool ParseCatalogueArgs(std::span<const std::string_view> args, CatalogueArgs& parsed, bool& help, Streams& io) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    const bool takesValue = arg == "--store" || arg == "--region" || arg == "--lang" || arg == "--data-dir" ||
                            arg == "--columns" || arg == "--ca-file" || arg == "--search" || arg == "--sort";
    std::string_view value;
    if (!TakeOptionValue(args, i, takesValue, value, io)) return false;
    if (const std::optional<bool> taken = ReadDataFolderOption(arg, value, parsed.folder, io)) {
      if (!*taken) return false;
    } else if (arg == "--region") {
      const std::string code = UpperAscii(value);
      if (RegionByCountry(code) == nullptr) {
        io.err << "qlm: --region must be one of the 24 region codes (TW, HK, ..., UY), not " << value << "\n";
        return false;
      }
      parsed.region = code;
    } else if (arg == "--lang") {
      if (value != "zh" && value != "en") {
        io.err << "qlm: --lang must be zh or en\n";
        return false;
      }
      parsed.language = value;
    } else if (arg == "--search") {
      parsed.search = std::string(value);
    } else if (arg == "--sort") {
      if (value.size() != 1 || value[0] < '0' || value[0] > '3') {
        io.err << "qlm: --sort must be 0, 1, 2 or 3\n";
        return false;
      }
      parsed.sort = value[0] - '0';
    } else if (!ParseColumns(value, parsed.columns)) {
      io.err << "qlm: --columns takes column numbers 0 to " << kGameListColumns - 1 << " separated by commas\n";
      return false;
    }
  }
  return true;
}

// A message text with its "\r\n" line ends written as plain line ends.
void WriteLines(std::ostream& out, std::string_view text) {
  std::string lines;
  AppendTerminalText(lines, text);  // free-offer titles come from the catalogue
  out << lines << '\n';
}

// Texts kept side by side in large blocks, each whole in one block: the
// catalogue's rows arrive while the whole catalogue document is still held,
// so a heap string per cell (17,680 rows of 7 cells) would raise the
// command's peak by megabytes of allocation overhead.
class TextPool {
 public:
  std::string_view Keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > room_) {
      // An oversized text has a block of its own.
      const std::size_t size = std::max(kBlock, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      next_ = blocks_.back().get();
      room_ = size;
    }
    char* const at = next_;
    std::copy(text.begin(), text.end(), at);
    next_ += text.size();
    room_ -= text.size();
    return {at, text.size()};
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{256} << 10;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;  // where the last block's free room begins
  std::size_t room_ = 0;
};

// The rows loaded, in the order the window's list would hold them, and
// which of them it would have selected.
class LoadedList {
 public:
  // The columns a catalogue row fills.
  static constexpr std::array<int, CatalogueRows::kColumns> kLoadedColumns{
      kColumnOfferId,   kColumnType,        kColumnItemName, kColumnDisplayName,
      kColumnOfferPath, kColumnReleaseDate, kColumnLanguages};

  // Room for `rows` rows, so that the columns are not regrown (and copied,
  // leaving the old arrays behind in the heap) as blocks come.
  void Reserve(std::size_t rows) {
    for (const int column : kLoadedColumns) columns_[static_cast<std::size_t>(column)].reserve(rows);
    order_.reserve(rows);
  }

  void Append(CatalogueRows&& block) {
    const auto take = [this](int column, const std::vector<std::string>& from) {
      std::vector<std::string_view>& into = columns_[static_cast<std::size_t>(column)];
      for (const std::string& text : from) into.push_back(texts_.Keep(text));
    };
    for (std::size_t k = 0; k < block.size(); ++k) order_.push_back(static_cast<int>(Size() + k));
    take(kColumnOfferId, block.offerIds);
    take(kColumnType, block.types);
    take(kColumnItemName, block.itemNames);
    take(kColumnDisplayName, block.displayNames);
    take(kColumnOfferPath, block.offerPaths);
    take(kColumnReleaseDate, block.releaseDates);
    take(kColumnLanguages, block.languages);
    block = CatalogueRows{};
  }

  // As the load's end leaves the list: games on sale first, row 0 selected.
  void Finish() {
    Reorder(SortedRowOrder(OnSaleSortValues(Column(kColumnType)), CompareSortValues));
    selected_.assign(Size(), false);
    if (!order_.empty()) selected_[static_cast<std::size_t>(order_.front())] = true;
  }

  // Enter in the search box with `query`: the matches on top and selected alone.
  void Search(ListToolsCache& cache, const std::string& query) {
    SearchAndSortRequest request;
    request.query = query;
    ListKeyColumns columns;
    columns.itemNames = Column(kColumnItemName);
    columns.displayNames = Column(kColumnDisplayName);
    std::optional<ListOrder> order = SearchAndSort(cache, request, columns);
    selected_.assign(Size(), false);
    if (!order) return;
    searchKeys_.assign(Size(), std::string());
    if (order->searchKeys) {
      for (std::size_t at = 0; at < order_.size() && at < order->searchKeys->size(); ++at) {
        searchKeys_[static_cast<std::size_t>(order_[at])] = std::move((*order->searchKeys)[at]);
      }
    }
    Reorder(SortedRowOrder(order->values, order->compare));
    for (int at = 0; at < order->matches && at < static_cast<int>(order_.size()); ++at) {
      selected_[static_cast<std::size_t>(order_[static_cast<std::size_t>(at)])] = true;
    }
  }

  // The sort box closed at `position`.
  void Sort(ListToolsCache& cache, int position) {
    SearchAndSortRequest request;
    request.sort = position;
    ListKeyColumns columns;
    columns.types = Column(kColumnType);
    columns.displayNames = Column(kColumnDisplayName);
    columns.releaseDates = Column(kColumnReleaseDate);
    if (std::optional<ListOrder> order = SearchAndSort(cache, request, columns)) {
      Reorder(SortedRowOrder(order->values, order->compare));
    }
  }

  std::size_t RowCount() const { return order_.size(); }
  // The cell of the list's row `at` in `column`; the price cells are empty.
  std::string_view Cell(std::size_t at, int column) const {
    const std::size_t row = static_cast<std::size_t>(order_[at]);
    if (column == kColumnSearchKey) return searchKeys_.empty() ? std::string_view() : searchKeys_[row];
    if (!IsLoadedColumn(column)) return {};
    return columns_[static_cast<std::size_t>(column)][row];
  }
  bool Selected(std::size_t at) const { return selected_[static_cast<std::size_t>(order_[at])]; }

 private:
  static bool IsLoadedColumn(int column) {
    return std::find(kLoadedColumns.begin(), kLoadedColumns.end(), column) != kLoadedColumns.end();
  }
  std::size_t Size() const { return columns_[kColumnOfferId].size(); }
  // A column's texts in the list's present order.
  std::vector<std::string> Column(int column) const {
    const std::vector<std::string_view>& texts = columns_[static_cast<std::size_t>(column)];
    std::vector<std::string> ordered;
    ordered.reserve(order_.size());
    for (const int row : order_) ordered.emplace_back(texts[static_cast<std::size_t>(row)]);
    return ordered;
  }
  // The list's rows put in `positions` (new position -> old position).
  void Reorder(const std::vector<int>& positions) {
    std::vector<int> reordered;
    reordered.reserve(positions.size());
    for (const int from : positions) reordered.push_back(order_[static_cast<std::size_t>(from)]);
    order_ = std::move(reordered);
  }

  TextPool texts_;
  // Per list column, the loaded columns' texts in catalogue order.
  std::array<std::vector<std::string_view>, kGameListColumns> columns_;
  std::vector<int> order_;               // the list's rows: indices into the columns
  std::vector<bool> selected_;           // per index into the columns
  std::vector<std::string> searchKeys_;  // per index into the columns; empty before a search
};

}  // namespace

const std::string_view kCatalogueUsage =
    "Usage: qlm catalogue [--store URL] [--region CC] [--lang zh|en] [--data-dir DIR]\n"
    "                     [--columns N,N,...] [--ca-file FILE] [--search TEXT]\n"
    "                     [--sort 0|1|2|3]\n"
    "\n"
    "Loads the store catalogue as the program does at start-up: the on-sale\n"
    "feed, the catalogue download (or the local copy DIR/origin_data.json when\n"
    "the download fails), then the game list, without the program's fixed\n"
    "waits. A download that parses whole becomes the new local copy (written\n"
    "atomically; a failed or cut download leaves the copy as it was).\n"
    "Prints the list's rows, one per line, with the\n"
    "cells separated by tabs (tabs and line breaks inside a cell become blanks);\n"
    "then an empty line, \"caption: \" and the window's final caption, and for\n"
    "every message box shown \"message [TITLE]:\" followed by its text.\n"
    "With --search, a line \"selected:\" follows the caption: a tab and the\n"
    "offerIds of the selected rows in list order, separated by commas.\n"
    "On a terminal, standard error shows the bytes downloaded meanwhile and how\n"
    "far the game list is.\n"
    "\n"
    "  --store URL     the store API's base address (default: StoreApi of the\n"
    "                  [Endpoints] of DIR/QLM.ini, else https://api1.origin.com)\n"
    "  --region CC     region code of the catalogue, TW HK KR ... UY (default TW)\n"
    "  --lang zh|en    Traditional Chinese or English names (default en)\n"
    "  --data-dir DIR  folder of QLM.ini and origin_data.json (default: the\n"
    "                  data folder qlm --help names)\n"
    "  --columns LIST  print only these columns, 0 to 31 (default: all 32)\n"
    "  --ca-file FILE  an extra CA bundle for HTTPS (default: CaFile of QLM.ini)\n"
    "  --search TEXT   after loading, type TEXT into the search box and press Enter\n"
    "  --sort N        after loading (and searching), close the sort box at position\n"
    "                  N: 0 release date, 1 sale type, 2 name, 3 on sale first\n"
    "\n"
    "Exit status: 0 loaded, 1 the catalogue could not be had or parsed, 2 bad usage.\n";

int RunCatalogue(std::span<const std::string_view> args, Streams& io) {
  CatalogueArgs parsed;
  if (const std::optional<int> exit = ParseOrExit(args, parsed, ParseCatalogueArgs, kCatalogueUsage, io)) return *exit;

  CommandContext context(parsed.folder, io);
  CatalogueRequest request;
  request.endpoints = context.endpoints;
  request.network = context.network;
  request.language = parsed.language == "zh" ? std::string(kTraditionalChinese) : std::string("英文");
  request.regionCode = parsed.region;
  request.dataFolder = context.dataFolder;
  request.keepLocalCopy = true;
  // No window to repaint per block here: small blocks keep the rows in
  // flight small while the whole document is held.
  request.blocks.maxBatchRows = 512;
  std::string captionBase(FindMainWindowControl(kMainWindow)->text);
  captionBase += QLM_VERSION_TEXT;

  if (io.progress.Enabled()) {
    request.network.progress = [&io](std::uint64_t received, std::uint64_t expected) {
      std::string text = "qlm: downloading: " + Progress::ByteText(received);
      if (expected > 0) text += " of " + Progress::ByteText(expected);
      io.progress.Update(text);
    };
  }

  // What the window would show: its last caption and its message boxes.
  std::string caption;
  std::vector<ShownMessage> messages;
  LoadedList list;
  CatalogueEvents events;
  events.stage = [&](CatalogueStage stage) {
    switch (stage) {
      case CatalogueStage::OnSaleFeed:
        caption = kOnSaleCaption;
        break;
      case CatalogueStage::Download:
        caption = kDownloadCaption;
        break;
      case CatalogueStage::LocalCopy:
        messages.push_back(ShownMessage{std::string(kLocalCopyTitle), std::string(kLocalCopyText)});
        break;
      case CatalogueStage::Parsing:
        caption = kParsingCaption;
        io.progress.Update("qlm: reading the catalogue", true);
        break;
    }
  };
  bool reserved = false;
  events.progress = [&](int visited, int total) {
    // The first step tells how many offers there are: no more rows can come.
    if (!std::exchange(reserved, true)) list.Reserve(static_cast<std::size_t>(std::max(total, 0)));
    caption = ProgressCaption(visited, total);
    io.progress.Update("qlm: filling the game list: " + caption.substr(kLoadingCaptionPrefix.size()));
  };
  events.rows = [&](CatalogueRows&& rows) { list.Append(std::move(rows)); };

  Expected<CatalogueLoad, CatalogueError> loaded = LoadCatalogue(std::move(request), events);
  io.progress.Clear();

  if (loaded) {
    list.Finish();
    caption = FinalCaption(captionBase, loaded->contents.counts, loaded->onSale.total);
    if (!loaded->contents.onTheHouseTitles.empty()) {
      messages.push_back(
          ShownMessage{std::string(kFreeOfferTitle), FreeOfferMessage(loaded->contents.onTheHouseTitles)});
    }
    // The list tools act as in the window: the search, then the sort.
    ListToolsCache listTools;
    if (parsed.search) list.Search(listTools, *parsed.search);
    if (parsed.sort) list.Sort(listTools, *parsed.sort);
  } else if (loaded.error().failure == CatalogueFailure::NoCatalogue) {
    messages.push_back(ShownMessage{std::string(kDownloadFailedTitle), std::string(kDownloadFailedText)});
  } else {
    messages.push_back(ShownMessage{std::string(kParseFailureTitle), std::string(kParseFailureText)});
  }

  std::vector<int> columns = parsed.columns;
  if (columns.empty()) {
    for (int column = 0; column < kGameListColumns; ++column) columns.push_back(column);
  }
  for (std::size_t row = 0; row < list.RowCount(); ++row) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) io.out.put('\t');
      WriteTsvField(io.out, list.Cell(row, columns[i]));
    }
    io.out.put('\n');
  }
  io.out << "\ncaption: " << caption << "\n";
  if (parsed.search) {
    io.out << "selected:\t";
    bool first = true;
    for (std::size_t row = 0; row < list.RowCount(); ++row) {
      if (!list.Selected(row)) continue;
      if (!first) io.out.put(',');
      first = false;
      WriteTsvField(io.out, list.Cell(row, kColumnOfferId));
    }
    io.out.put('\n');
  }
  for (const ShownMessage& message : messages) {
    io.out << "message [" << message.title << "]:\n";
    WriteLines(io.out, message.text);
  }
  return loaded ? kExitFound : kExitNotFound;
}

}  // namespace qlm::tool
