/*
 * Links the list's store path column to store page addresses both ways. A typed address is cut to
 * the text after its one "/store/", its row is found and selected, and the price query callback
 * runs. A row's path is split on "/", each segment checked in decoded form, escaped where needed
 * and appended to the store page prefix.
 */
#include "prices/store_address.h"

#include <vector>

#include "support/ascii_text.h"
#include "window/window_layout.h"

namespace qlm {
namespace {

// Lets the list scroll and repaint before the query disables it.
constexpr int kSettleMs = 50;
constexpr std::string_view kStoreMarker = "/store/";

// HexDigitValue gives a negative value for a character that is not a hex digit.
bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

// RFC 3986 pchar without "%": unreserved, sub-delims, ":" and "@".
bool IsPlainPathChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
    case ':': case '@':
      return true;
    default:
      return false;
  }
}

// A segment with its escapes decoded, to see what a browser takes it for.
std::string PercentDecoded(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    // Only a "%" with two hex digits after it is decoded: "%2e" becomes ".", while a lone "%" or
    // "%zz" is kept as written.
    if (segment[i] == '%' && i + 2 < segment.size() && IsHexDigit(segment[i + 1]) &&
        IsHexDigit(segment[i + 2])) {
      out.push_back(static_cast<char>(HexDigitValue(segment[i + 1]) * 16 + HexDigitValue(segment[i + 2])));
      i += 2;
    } else {
      out.push_back(segment[i]);
    }
  }
  return out;
}

void AppendEncodedSegment(std::string& out, std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const char c = segment[i];
    // A valid escape is copied unchanged, so an already encoded path is not encoded twice; a "%"
    // that starts none becomes "%25".
    const bool escape = c == '%' && i + 2 < segment.size() && IsHexDigit(segment[i + 1]) &&
                        IsHexDigit(segment[i + 2]);
    if (IsPlainPathChar(c) || escape) {
      out.push_back(c);
    } else {
      // The byte is read unsigned so both halves fall in 0..15: a space, 0x20, becomes "%20".
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
}

}  // namespace

std::optional<std::string> StorePathOfAddress(std::string_view address) {
  if (address.empty()) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Each "/store/" closes a part holding the text before it; the text after the last one is added
  // below.
  for (std::size_t at = address.find(kStoreMarker); at != std::string_view::npos;
       at = address.find(kStoreMarker, start)) {
    parts.push_back(address.substr(start, at - start));
    start = at + kStoreMarker.size();
  }
  if (parts.empty()) return std::nullopt;  // no "/store/"
  parts.push_back(address.substr(start));
  // A trailing empty part is dropped, so "h/store/" leaves one part and is refused by the count
  // check.
  if (parts.back().empty()) parts.pop_back();
  if (parts.size() != 2) return std::nullopt;

  std::string_view rest = parts[1];
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string path = "/";
  path.append(rest);
  return path;
}

void QueryByStoreAddress(Toolkit& toolkit, const std::function<void()>& startPriceQuery) {
  const std::optional<std::string> address = toolkit.AskText(kStoreAddressPrompt, kStoreAddressTitle);
  if (!address) return;  // closed: the person changed their mind
  const std::optional<std::string> path = StorePathOfAddress(*address);
  if (!path) {
    toolkit.ShowMessage(kNotAStoreAddress, "提示");
    return;
  }

  GameList& list = toolkit.List();
  const int row = list.FindRow(kColumnOfferPath, *path);  // byte for byte outside column 0
  if (row < 0) {
    toolkit.ShowMessage(kNoMatchingGame, "提示");
    return;
  }
  // The one-element array replaces the whole selection with this row.
  const int only[] = {row};
  list.SetSelectedRows(only);
  list.MakeRowVisible(row);
  toolkit.Wait(kSettleMs);
  if (startPriceQuery) startPriceQuery();
}

std::optional<std::string> SafeStorePath(std::string_view storePath) {
  std::string out;
  out.reserve(storePath.size() + 8);
  std::size_t start = 0;
  // With "<=", an empty path still runs once and yields "". "//a///b/" gives "/a/b/": each run of
  // slashes adds one "/", and the empty last segment ends the loop.
  while (start <= storePath.size()) {
    std::size_t end = storePath.find('/', start);
    if (end == std::string_view::npos) end = storePath.size();
    const std::string_view segment = storePath.substr(start, end - start);
    if (!segment.empty()) {
      const std::string decoded = PercentDecoded(segment);
      // The test is on the decoded text, so "%2E%2E" is refused as ".." is, while the segment
      // appended is the undecoded one.
      if (decoded == "." || decoded == "..") return std::nullopt;
      AppendEncodedSegment(out, segment);
    }
    if (end == storePath.size()) break;
    // One "/" for every run of them.
    if (out.empty() || out.back() != '/') out.push_back('/');
    start = end + 1;
  }
  return out;
}

std::string StorePageAddress(std::string_view storeWebBase, std::string_view storePath) {
  std::string address(storeWebBase);
  address.append(kStorePagePrefix);
  if (const std::optional<std::string> path = SafeStorePath(storePath)) address.append(*path);
  return address;
}

void OpenStorePage(Toolkit& toolkit, std::string_view storeWebBase) {
  GameList& list = toolkit.List();
  const int current = list.CurrentRow();
  // A current row below 0 means none; the empty path then yields just the prefix.
  const std::string path = current < 0 ? std::string() : list.CellText(current, kColumnOfferPath);
  toolkit.OpenAddress(StorePageAddress(storeWebBase, path));
}

}  // namespace qlm
