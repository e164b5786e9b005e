/*
 * Saves history writes that could not reach the database as small text files in a folder beside
 * it, and reads them back in name order. EncodePendingWrite and DecodePendingWrite turn a
 * PendingWrite into a framed text and back. The decoder rejects anything that is not one whole
 * frame. SavePendingWrite names each file so that plain name order is time order, then writes it
 * atomically. ReadPendingWrites lists, sorts and decodes those files, and reports each one that
 * fails to decode without touching it.
 */
#include "history/pending_writes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "support/atomic_file.h"
#include "support/record_text.h"

namespace qlm {
namespace {

// The frame's header and trailer; a text lacking either is refused by DecodePendingWrite.
constexpr std::string_view kFirstLine = "QLM-PENDING 1";
constexpr std::string_view kLastLine = "END";
// Both the saver and the two folder readers pick files out by this extension.
constexpr std::string_view kSuffix = ".run";

// Each text becomes a blank followed by a JSON string from AppendJsonString, so blanks and
// newlines inside a text cannot break the line.
void AppendTexts(std::string& out, std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) {
    out += ' ';
    AppendJsonString(out, text);
  }
}

// Reads the fields of one line: an integer first, then JSON strings, each
// after one blank.
bool ReadLine(std::string_view line, std::int64_t& time, std::vector<std::string>& texts) {
  // from_chars accepts a leading minus but no leading blank, so the integer must start the line.
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), time);
  if (error != std::errc()) return false;
  std::size_t at = static_cast<std::size_t>(end - line.data());
  texts.clear();
  while (at < line.size()) {
    // Each string must follow exactly one blank; a blank at the very end or two blanks in a row
    // fail.
    if (line[at] != ' ' || at + 1 >= line.size()) return false;
    ++at;
    if (!ReadJsonString(line, at, texts.emplace_back())) return false;
  }
  return true;
}

}  // namespace

std::string EncodePendingWrite(const PendingWrite& write) {
  std::string out(kFirstLine);
  out += '\n';
  for (const PriceObservation& price : write.prices) {
    out += "P ";
    out += std::to_string(price.timeUtc);
    AppendTexts(out, {price.offerId, price.countryCode, price.currency, price.priceText, price.rateText, price.cnyText});
    out += '\n';
  }
  // At most one rate line is written; the decoder refuses a second.
  if (write.rates) {
    out += "R ";
    out += std::to_string(write.rates->timeUtc);
    AppendTexts(out, {write.rates->provider});
    for (const std::string& rate : write.rates->rates) AppendTexts(out, {rate});
    out += '\n';
  }
  out += kLastLine;
  out += '\n';
  return out;
}

// Splits on newlines itself, so a text whose last line has no newline is taken as cut off.
std::optional<PendingWrite> DecodePendingWrite(std::string_view text) {
  auto nextLine = [&text]() -> std::optional<std::string_view> {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
  };
  if (nextLine() != kFirstLine) return std::nullopt;
  PendingWrite write;
  std::vector<std::string> texts;
  for (;;) {
    const std::optional<std::string_view> line = nextLine();
    if (!line) return std::nullopt;  // cut before its last line
    if (*line == kLastLine) break;
    // Every record line is a one-letter tag and a blank; the rest goes to ReadLine.
    if (line->size() < 2 || (*line)[1] != ' ') return std::nullopt;
    std::int64_t time = 0;
    if (!ReadLine(line->substr(2), time, texts)) return std::nullopt;
    if (line->front() == 'P' && texts.size() == 6) {
      write.prices.push_back({time, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]});
    } else if (line->front() == 'R' && texts.size() == 1 + kRegionCount && !write.rates) {
      RateSave& save = write.rates.emplace();
      save.timeUtc = time;
      save.provider = texts[0];
      // The region texts go into the fixed-size rates array, whose length the size check above
      // matches.
      std::move(texts.begin() + 1, texts.end(), save.rates.begin());
    } else {
      return std::nullopt;
    }
  }
  // Anything after "END", or a frame with neither prices nor rates, is refused.
  if (!text.empty() || write.empty()) return std::nullopt;
  return write;
}

std::filesystem::path PendingFolderOf(const std::filesystem::path& historyFile) {
  return historyFile.parent_path() / std::string(kPendingFolderName);
}

std::optional<std::filesystem::path> SavePendingWrite(const std::filesystem::path& folder, const PendingWrite& write,
                                                      std::string* error) {
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  if (code) {
    if (error != nullptr) *error = "cannot make " + folder.string() + ": " + code.message();
    return std::nullopt;
  }
  // A price write is named by its first price's time, a rate save by its own; the write must hold
  // one or the other.
  const std::int64_t time = !write.prices.empty() ? write.prices.front().timeUtc : write.rates->timeUtc;
  // The time first, fixed width, so that names sort in the order made; pid,
  // a counter and a random number keep two writers' names apart.
  static std::atomic<std::uint32_t> counter{0};
  std::string stamp = std::to_string(std::max<std::int64_t>(time, 0));
  // Pads to twelve digits so names compare as numbers: time 1700000000 gives "001700000000", which
  // sorts before "001800000000".
  if (stamp.size() < 12) stamp.insert(0, 12 - stamp.size(), '0');
  const std::string encoded = EncodePendingWrite(write);
  std::random_device random;
  // A name already present is skipped, but a failed write ends the attempt at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::filesystem::path file =
        folder / (stamp + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
                  std::to_string(random() % 1000000) + std::string(kSuffix));
    if (std::filesystem::exists(file, code)) continue;
    if (WriteFileAtomically(file, encoded)) return file;
    // errno is read right away, before building the message can change it.
    const int reason = errno;
    if (error != nullptr) {
      *error = "cannot write " + file.string() + ": " +
               (reason == ENOSPC || reason == EDQUOT ? std::string("disk full") : std::generic_category().message(reason));
    }
    return std::nullopt;
  }
  if (error != nullptr) *error = "cannot name a new file in " + folder.string();
  return std::nullopt;
}

bool HasPendingWrites(const std::filesystem::path& folder) {
  std::error_code code;
  for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    if (it->path().extension() == kSuffix) return true;
  }
  return false;
}

std::vector<PendingFile> ReadPendingWrites(const std::filesystem::path& folder, std::vector<std::string>* problems) {
  std::vector<std::filesystem::path> files;
  std::error_code code;
  for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    // Only our own names: the atomic writes' temporary files start with a dot.
    const std::string name = it->path().filename().string();
    // Names starting with a dot are skipped: the comment above says atomic writes' temporary files
    // use such names.
    if (it->path().extension() == kSuffix && !name.starts_with(".")) files.push_back(it->path());
  }
  // The zero-padded time leads each name, so sorted paths come out oldest first.
  std::sort(files.begin(), files.end());
  std::vector<PendingFile> pending;
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    // An unopenable file is skipped silently rather than reported.
    if (!in.is_open()) continue;  // added and removed by another program meanwhile
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error is handled like an undecodable text: the file is reported and left in place.
    std::optional<PendingWrite> write = in.bad() ? std::nullopt : DecodePendingWrite(text);
    if (!write) {
      if (problems != nullptr) problems->push_back(file.string() + ": not a whole pending run; left as it is");
      continue;
    }
    pending.push_back({file, std::move(*write)});
  }
  return pending;
}

}  // namespace qlm
