#pragma once
// How the generator writes text into the catalogue's JSON. Internal to the
// store data library.
#include <string>
#include <string_view>

namespace qlm::sim::detail {

// How a name is written between the quotes of the catalogue.
enum class NameStyle {
  Plain,          // UTF-8 as is; quotes escaped
  EscapeMarks,    // ™ and ® written as \u2122 and \u00ae
  EscapeNonAscii, // every non-ASCII character as \uXXXX (surrogate pairs above U+FFFF)
};

// `text` as it stands between the quotes of a JSON string, in `style`.
std::string JsonWritten(std::string_view text, NameStyle style);

}  // namespace qlm::sim::detail
