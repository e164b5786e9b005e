#include "catalogue/on_sale_paths.h"

#include <algorithm>
#include <utility>

namespace qlm {

OnSalePathIndex::OnSalePathIndex(std::string onSalePaths) : text_(std::move(onSalePaths)) {
  // Positions are 32-bit; a text that large (never seen) is searched plainly.
  if (text_.size() > UINT32_MAX) return;
  std::size_t lineEnd = 0;
  for (std::size_t pos = 0; pos < text_.size(); ++pos) {
    if (text_[pos] != '/') continue;
    if (lineEnd <= pos) {
      lineEnd = text_.find_first_of("\r\n", pos);
      if (lineEnd == std::string::npos) lineEnd = text_.size();
    }
    anchors_.push_back(Anchor{static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(lineEnd - pos)});
  }
  std::sort(anchors_.begin(), anchors_.end(), [this](const Anchor& a, const Anchor& b) { return Rest(a) < Rest(b); });
}

std::string_view OnSalePathIndex::Rest(const Anchor& anchor) const {
  return std::string_view(text_).substr(anchor.pos, anchor.length);
}

bool OnSalePathIndex::Contains(std::string_view path) const {
  if (text_.empty()) return false;
  if (path.empty()) return true;
  // Store paths start with "/" and hold no line break; anything else is
  // searched for plainly.
  const bool oneLine = std::none_of(path.begin(), path.end(), [](char c) { return c == '\r' || c == '\n'; });
  if (path.front() != '/' || !oneLine || text_.size() > UINT32_MAX) {
    return text_.find(path) != std::string::npos;
  }
  // Such a path can only stand in the text at a "/" and within one line. The
  // rests of the lines from each "/" are sorted, so the first rest not less
  // than the path begins with the path if any rest does.
  const auto it = std::lower_bound(anchors_.begin(), anchors_.end(), path,
                                   [this](const Anchor& anchor, std::string_view wanted) { return Rest(anchor) < wanted; });
  return it != anchors_.end() && Rest(*it).starts_with(path);
}

bool OnSalePathsContain(std::string_view onSalePaths, std::string_view storePath) {
  return !onSalePaths.empty() && onSalePaths.find(storePath) != std::string_view::npos;
}
}  // namespace qlm
