#pragma once
// Runs that the history could not take when they were made (another program
// held its write lock past the busy timeout, the file was read-only or
// damaged for a while) wait on disk rather than in the memory of a process
// that may end a second later: each in a file of its own in the folder
// "QLM.pending" beside "QLM.sqlite", written atomically. The next program
// that writes the history (the window or any qlm command) adds them, oldest
// first, in the transaction of its own write, and removes their files once
// it has committed. Adding is idempotent: a file whose run the history holds
// already (a program that died between its commit and the removal) is only
// removed, so a run is never kept twice.
//
// The file: a first line "QLM-PENDING 1", then one line per price
// ("P" time offer country currency price rate cny) or rate save ("R" time
// provider and the 24 rate texts), each text a JSON string, and a last line
// "END". A file without its last line, or with a line it cannot read, is
// left where it is and named on the log: nothing is guessed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_database.h"
#include "history/history_types.h"

namespace qlm {

inline constexpr std::string_view kPendingFolderName = "QLM.pending";

// What one write of the history holds: a run's prices (of one time), a rate
// save, or both.
struct PendingWrite {
  std::vector<PriceObservation> prices;
  std::optional<RateSave> rates;
  bool empty() const { return prices.empty() && !rates; }
  friend bool operator==(const PendingWrite&, const PendingWrite&) = default;
};

std::string EncodePendingWrite(const PendingWrite& write);
// nullopt for text that is not a whole pending file.
std::optional<PendingWrite> DecodePendingWrite(std::string_view text);

// The folder of the pending writes of the history file `historyFile`.
std::filesystem::path PendingFolderOf(const std::filesystem::path& historyFile);

// Writes `write` into a new file of the folder (made when missing); its
// path, or nullopt with the reason in `error`. Names sort in the order the
// writes were made (the time of the write first).
std::optional<std::filesystem::path> SavePendingWrite(const std::filesystem::path& folder, const PendingWrite& write,
                                                      std::string* error = nullptr);

struct PendingFile {
  std::filesystem::path path;
  PendingWrite write;
};
// The readable pending writes of the folder, oldest first; each file that
// cannot be read is named with its reason in `problems` and left alone.
std::vector<PendingFile> ReadPendingWrites(const std::filesystem::path& folder,
                                           std::vector<std::string>* problems = nullptr);
// Whether the folder holds any pending file (a cheap look, no reading).
bool HasPendingWrites(const std::filesystem::path& folder);

}  // namespace qlm
