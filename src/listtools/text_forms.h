#pragma once
// Text helpers shared by the search and the name sort.
#include <span>
#include <string>
#include <string_view>

namespace qlm {

// `text` with every occurrence of each piece removed, one piece after the
// other in the order given (a removal may bring two halves together that a
// later piece then removes).
std::string RemoveEach(std::string_view text, std::span<const std::string_view> pieces);

// `text` with the letters A to Z made lower case; every other byte as it is.
std::string FoldLatinCase(std::string_view text);

}  // namespace qlm
