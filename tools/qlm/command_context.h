#pragma once
// What the commands that work on a data folder start from: the options that
// name the folder and the hosts (--data-dir, --store, --ca-file), and, once
// they are read, the folder with the settings of its "QLM.ini", the command
// line's options over them, and a failure log on standard error. Every such
// command opens with one CommandContext, then calls the program's services.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command.h"
#include "state/app_state.h"

namespace qlm {
class PriceHistory;
}

namespace qlm::tool {

struct DataFolderOptions {
  std::optional<std::filesystem::path> dataDir;  // --data-dir
  std::optional<std::string> store;              // --store: the StoreApi endpoint
  std::optional<std::filesystem::path> caFile;   // --ca-file: an extra CA bundle
};

// Takes `option` with its `value` into `options` when it is one of the three:
// true once taken, false with the reason on io.err for a value that is no
// base address (--store); nullopt for any other option.
std::optional<bool> ReadDataFolderOption(std::string_view option, std::string_view value, DataFolderOptions& options,
                                         Streams& io);

class CommandContext {
 public:
  // The data folder: `options.dataDir`, or the one ChooseDataFolder names
  // (created on first use). Its settings: the endpoints and network settings
  // of its "QLM.ini" (refused values keep their defaults and are reported on
  // io.err), --store and --ca-file over them. A request that gets no answer
  // says why on io.err, one whole line at a time whichever thread asks.
  CommandContext(const DataFolderOptions& options, Streams& io);

  Streams& io;
  std::filesystem::path dataFolder;
  EndpointSettings endpoints;
  NetworkSettings network;

  // "QLM.ini" of the data folder.
  std::filesystem::path SettingsFile() const;
  // The data folder's price history as qlm keeps it: no window to tell, and
  // a history that is turned off says why on io.err.
  std::unique_ptr<PriceHistory> OpenHistory() const;
};

}  // namespace qlm::tool
