// qlm catalogue: loads the store's catalogue through the catalogue service as
// the program does at start-up (on-sale feed, download or local copy, the
// rows), puts the rows in the window's order (on sale first, then the search
// and the sort asked) and prints them with the caption and the messages the
// window would show.
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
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

// The rows loaded, in the order the window's list would hold them, and
// which of them it would have selected.
class LoadedList {
 public:
  // Room for `rows` rows, so that the columns are not regrown (and copied,
  // leaving the old arrays behind in the heap) as blocks come.
  void Reserve(std::size_t rows) {
    rows_.reserve(rows);
    order_.reserve(rows);
  }

  void Append(CatalogueRows&& block) {
    const auto take = [](std::vector<std::string>& into, std::vector<std::string>& from) {
      if (into.empty() && into.capacity() < from.size()) {
        into = std::move(from);
      } else {
        into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
      }
    };
    for (std::size_t k = 0; k < block.size(); ++k) order_.push_back(static_cast<int>(rows_.size() + k));
    take(rows_.offerIds, block.offerIds);
    take(rows_.types, block.types);
    take(rows_.itemNames, block.itemNames);
    take(rows_.displayNames, block.displayNames);
    take(rows_.offerPaths, block.offerPaths);
    take(rows_.releaseDates, block.releaseDates);
    take(rows_.languages, block.languages);
  }

  // As the load's end leaves the list: games on sale first, row 0 selected.
  void Finish() {
    Reorder(SortedRowOrder(OnSaleSortValues(Column(rows_.types)), CompareSortValues));
    selected_.assign(rows_.size(), false);
    if (!order_.empty()) selected_[static_cast<std::size_t>(order_.front())] = true;
  }

  // Enter in the search box with `query`: the matches on top and selected alone.
  void Search(ListToolsCache& cache, const std::string& query) {
    SearchAndSortRequest request;
    request.query = query;
    ListKeyColumns columns;
    columns.itemNames = Column(rows_.itemNames);
    columns.displayNames = Column(rows_.displayNames);
    std::optional<ListOrder> order = SearchAndSort(cache, request, columns);
    selected_.assign(rows_.size(), false);
    if (!order) return;
    searchKeys_.assign(rows_.size(), std::string());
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
    columns.types = Column(rows_.types);
    columns.displayNames = Column(rows_.displayNames);
    columns.releaseDates = Column(rows_.releaseDates);
    if (std::optional<ListOrder> order = SearchAndSort(cache, request, columns)) {
      Reorder(SortedRowOrder(order->values, order->compare));
    }
  }

  std::size_t RowCount() const { return order_.size(); }
  // The cell of the list's row `at` in `column`; the price cells are empty.
  std::string_view Cell(std::size_t at, int column) const {
    const std::size_t row = static_cast<std::size_t>(order_[at]);
    switch (column) {
      case kColumnOfferId: return rows_.offerIds[row];
      case kColumnType: return rows_.types[row];
      case kColumnItemName: return rows_.itemNames[row];
      case kColumnDisplayName: return rows_.displayNames[row];
      case kColumnOfferPath: return rows_.offerPaths[row];
      case kColumnReleaseDate: return rows_.releaseDates[row];
      case kColumnLanguages: return rows_.languages[row];
      case kColumnSearchKey: return searchKeys_.empty() ? std::string_view() : searchKeys_[row];
      default: return {};
    }
  }
  bool Selected(std::size_t at) const { return selected_[static_cast<std::size_t>(order_[at])]; }

 private:
  // A column's texts in the list's present order.
  std::vector<std::string> Column(const std::vector<std::string>& column) const {
    std::vector<std::string> texts;
    texts.reserve(order_.size());
    for (const int row : order_) texts.push_back(column[static_cast<std::size_t>(row)]);
    return texts;
  }
  // The list's rows put in `positions` (new position -> old position).
  void Reorder(const std::vector<int>& positions) {
    std::vector<int> reordered;
    reordered.reserve(positions.size());
    for (const int from : positions) reordered.push_back(order_[static_cast<std::size_t>(from)]);
    order_ = std::move(reordered);
  }

  CatalogueRows rows_;                   // in catalogue order
  std::vector<int> order_;               // the list's rows: indices into rows_
  std::vector<bool> selected_;           // per index into rows_
  std::vector<std::string> searchKeys_;  // per index into rows_; empty before a search
};

}  // namespace

const std::string_view kCatalogueUsage =
    "Usage: qlm catalogue [--store URL] [--region CC] [--lang zh|en] [--data-dir DIR]\n"
    "                     [--columns N,N,...] [--ca-file FILE] [--search TEXT]\n"
    "                     [--sort 0|1|2|3]\n"
    "\n"
    "Loads the store catalogue as the program does at start-up: the on-sale\n"
    "feed, the catalogue download (or the local copy DIR/origin_data.json when\n"
    "the download fails), the rates of DIR/QLM.ini, then the game list, without\n"
    "the program's fixed waits. Prints the list's rows, one per line, with the\n"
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
