/*
 * Builds what the data-folder commands start from. ReadDataFolderOption takes --data-dir,
 * --ca-file and --store as WalkArguments hands options over, and the CommandContext constructor
 * then turns those options into a folder, its settings and a failure log. Settings are read from
 * the folder's settings file first and the command-line values are laid over them. OpenHistory
 * opens the folder's price history so that its notices go to standard error through the progress
 * line rather than to a window.
 */
#include "command_context.h"

#include <ostream>
#include <utility>
#include <vector>

#include "app/data_folder.h"
#include "history/price_history.h"
#include "progress.h"
#include "state/endpoint_settings.h"

namespace qlm::tool {

// The three results let a caller chain its own options: nullopt means not one of these, so the
// caller goes on to test its own names; false means the option was recognised but its value was
// refused.
std::optional<bool> ReadDataFolderOption(std::string_view option, std::string_view value, DataFolderOptions& options,
                                         Streams& io) {
  if (option == "--data-dir") {
    options.dataDir = std::filesystem::path(value);
    return true;
  }
  if (option == "--ca-file") {
    options.caFile = std::filesystem::path(value);
    return true;
  }
  // A refused --store value leaves options.store as it was, and the false result stops the
  // argument walk.
  if (option == "--store") return ReadBaseAddress(option, value, "https://api1.origin.com", options.store, io);
  return std::nullopt;
}

CommandContext::CommandContext(const DataFolderOptions& options, Streams& streams) : io(streams) {
  if (options.dataDir) {
    dataFolder = *options.dataDir;
  } else {
    const DataFolderChoice choice = ChooseDataFolder(SystemDataFolderInputs());
    std::string error;
    // A folder that cannot be made is reported; what needs it then fails
    // where it reads or writes, each with its own message.
    if (!PrepareDataFolder(choice, &error)) io.err << "qlm: " << error << "\n";
    dataFolder = choice.folder;
  }
  std::vector<std::string> warnings;
  // SettingsFile derives its path from dataFolder, so the folder must be settled above before any
  // settings are read.
  endpoints = ReadEndpointSettings(SettingsFile(), &warnings);
  network = ReadNetworkSettings(SettingsFile(), &warnings);
  for (const std::string& warning : warnings) io.err << "qlm: " << warning << "\n";
  // Applied after the file is read, so the command-line values win over the file's.
  if (options.store) endpoints.storeApi = *options.store;
  if (options.caFile) endpoints.caFile = options.caFile->string();
  Progress& progress = io.progress;
  // The lambda keeps a reference to the Streams' Progress, so that Progress must outlive every
  // copy of `network` that may still call failureLog.
  network.failureLog = [&progress](const std::string& line) { progress.Line("qlm: " + line); };
}

std::filesystem::path CommandContext::SettingsFile() const { return SettingsFilePath(dataFolder); }

std::unique_ptr<PriceHistory> CommandContext::OpenHistory() const {
  PriceHistoryOptions historyOptions;
  Progress& progress = io.progress;
  historyOptions.offLog = [&progress](const std::string& line) { progress.Line("qlm: " + line); };
  // A box would have no one to read it.
  historyOptions.noticeInWindow = false;
  // Not a progress line that stands still for seconds without a word.
  const std::string file = (dataFolder / std::string(kHistoryFileName)).string();
  // The path is captured by value, so the lambda does not depend on this local; the timeout is
  // shown in whole seconds, so 2500 ms reads as "2 s".
  historyOptions.waitingForLock = [&progress, file](std::chrono::milliseconds timeout) {
    progress.Update("qlm: waiting up to " + std::to_string(timeout.count() / 1000) + " s for " + file +
                        ": another program is writing it",
                    true);
  };
  return std::make_unique<PriceHistory>(dataFolder, std::move(historyOptions));
}

}  // namespace qlm::tool
