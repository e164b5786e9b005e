#pragma once
// The on-sale test of a store path against the on-sale feed's paths.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

// Whether a store path counts as on sale: contained anywhere in onSalePaths
// (byte comparison); an empty path is contained in any non-empty text, and
// nothing is contained in an empty one.
bool OnSalePathsContain(std::string_view onSalePaths, std::string_view storePath);

// OnSalePathsContain for many paths against one text. A plain search scans
// the whole text per offer: thousands of paths on sale times tens of
// thousands of offers is seconds of work. A store path starts with "/" and
// holds no line break, so it can only stand in the text at a "/" and within
// one line: the rests of the lines from each "/" are kept sorted, and a path
// is found by a binary search among them. Other paths are searched plainly.
class OnSalePathIndex {
 public:
  explicit OnSalePathIndex(std::string onSalePaths);
  // Same answer as OnSalePathsContain(onSalePaths, storePath).
  bool Contains(std::string_view storePath) const;

 private:
  struct Anchor {
    std::uint32_t pos = 0;     // a "/" in the text
    std::uint32_t length = 0;  // bytes from there to the end of its line
  };
  std::string_view Rest(const Anchor& anchor) const;

  std::string text_;
  std::vector<Anchor> anchors_;  // ordered by Rest
};

}  // namespace qlm
