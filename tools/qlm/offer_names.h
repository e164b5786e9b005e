#pragma once
// The names of offers as the game list shows them, read from a catalogue
// file: for the commands that print or keep names beside offer ids.
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "command.h"

namespace qlm::tool {

// An offer's two names as the game list shows them.
struct OfferNames {
  std::string english;
  std::string display;
};
using NameIndex = std::unordered_map<std::string, OfferNames>;

// The names from `given` (--catalogue FILE), else from the data folder's
// local copy when there is one (silently none without it). False, with the
// reason on io.err, when the file given cannot be read or is no catalogue;
// a damaged local copy is said on io.err and leaves the names empty.
// `read` (when given) tells whether a catalogue was read: without one,
// no name says whether an id exists.
bool LoadNames(const std::optional<std::filesystem::path>& given, const std::filesystem::path& dataFolder,
               NameIndex& names, Streams& io, bool* read = nullptr);

}  // namespace qlm::tool
