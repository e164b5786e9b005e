// qlm catalogue: loads the store's catalogue as the program does at start-up
// (on-sale feed, download or local copy, rates, game list) into the in-memory
// window and prints the list, the final caption and the message boxes.
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "state/endpoint_settings.h"
#include "window/forwarding_toolkit.h"
#include "window/memory_toolkit.h"
#include "window/window_layout.h"
#include "catalogue/catalogue_download.h"
#include "catalogue/on_sale_feed.h"
#include "catalogue/game_list_fill.h"
#include "listtools/list_tools.h"
#include "app/startup.h"
#include "command.h"
#include "progress.h"
#include "support/region_table.h"
#include "rates/rate_panel.h"
#include "support/ascii_text.h"
#include "support/file_system.h"
#include "support/record_text.h"

namespace qlm::tool {
namespace {

struct CatalogueArgs {
  std::optional<std::string> store;
  std::string region = "TW";
  std::string language = "en";
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> caFile;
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
    if (arg == "--store") {
      if (!ReadBaseAddress(arg, value, "https://api1.origin.com", parsed.store, io)) return false;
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
    } else if (arg == "--data-dir") {
      parsed.dataDir = std::filesystem::path(value);
    } else if (arg == "--ca-file") {
      parsed.caFile = std::filesystem::path(value);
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

// The load's window, watched for the captions that tell how far the game
// list is, to show the same on a terminal after the download's bytes.
class CatalogueProgressToolkit : public ForwardingToolkit {
 public:
  CatalogueProgressToolkit(Toolkit& inner, Progress& progress) : ForwardingToolkit(inner), progress_(progress) {}

  void SetText(std::string_view name, std::string_view text) override {
    ForwardingToolkit::SetText(name, text);
    if (name != kMainWindow || !progress_.Enabled()) return;
    if (text == kParsingCaption) {
      progress_.Update("qlm: reading the catalogue", true);
    } else if (text.starts_with(kLoadingCaptionPrefix)) {
      progress_.Update("qlm: filling the game list: " + std::string(text.substr(kLoadingCaptionPrefix.size())));
    }
  }

 private:
  Progress& progress_;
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

  AppState state;
  LoadDataFolderState(state, parsed.dataDir, io);
  if (parsed.store) state.endpoints.storeApi = *parsed.store;
  if (parsed.caFile) state.endpoints.caFile = parsed.caFile->string();
  state.chosenLanguage = parsed.language == "zh" ? std::string(kTraditionalChinese) : std::string("英文");
  state.regionCode = parsed.region;
  state.versionText = QLM_VERSION_TEXT;
  state.captionBase = FindMainWindowControl(kMainWindow)->text;
  state.captionBase += state.versionText;
  state.gzipCodec.MapCodecLibrary();

  MemoryToolkit toolkit;
  toolkit.SetWaitsSkipped(true);
  toolkit.SetTextHistoryEnabled(false);

  if (io.progress.Enabled()) {
    state.network.progress = [&io](std::uint64_t received, std::uint64_t expected) {
      std::string text = "qlm: downloading: " + Progress::ByteText(received);
      if (expected > 0) text += " of " + Progress::ByteText(expected);
      io.progress.Update(text);
    };
  }
  CatalogueProgressToolkit watched(toolkit, io.progress);
  FetchOnSaleList(state, watched);
  LoadCatalogue(state, watched);
  state.network.progress = nullptr;
  io.progress.Clear();

  // The list tools act as in the window: through the events a person raises.
  ListToolsCache listTools;
  toolkit.SetEventHandler(
      [&](const UiEvent& event) { HandleListToolsEvent(listTools, toolkit, event); });
  if (!toolkit.EndRequested()) {
    if (parsed.search) {
      toolkit.MoveFocus(kSearchBox);  // takes the hint away
      toolkit.SetText(kSearchBox, *parsed.search);
      toolkit.PressKey(kSearchBox, kEnterKey);
    }
    if (parsed.sort) toolkit.CloseDropDown(kSortBox, *parsed.sort);
  }
  toolkit.SetEventHandler(nullptr);

  GameList& list = toolkit.List();
  std::vector<int> columns = parsed.columns;
  if (columns.empty()) {
    for (int column = 0; column < kGameListColumns; ++column) columns.push_back(column);
  }
  const int rows = list.RowCount();
  for (int row = 0; row < rows; ++row) {
    const RowTexts cells = list.RowCells(row);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) io.out.put('\t');
      WriteTsvField(io.out, cells[static_cast<std::size_t>(columns[i])]);
    }
    io.out.put('\n');
  }
  io.out << "\ncaption: " << toolkit.Text(kMainWindow) << "\n";
  if (parsed.search) {
    io.out << "selected:\t";
    const std::vector<int> selected = list.SelectedRows();
    for (std::size_t i = 0; i < selected.size(); ++i) {
      if (i > 0) io.out.put(',');
      WriteTsvField(io.out, list.CellText(selected[i], kColumnOfferId));
    }
    io.out.put('\n');
  }
  for (const ShownMessage& message : toolkit.Messages()) {
    io.out << "message [" << message.title << "]:\n";
    WriteLines(io.out, message.text);
  }
  return toolkit.EndRequested() ? kExitNotFound : kExitFound;
}

}  // namespace qlm::tool
