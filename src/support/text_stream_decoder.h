#pragma once
// UTF-8 bytes from the network made into the program's text. Text stays
// UTF-8 and keeps every character it holds: the old program's code page 936
// could not show "ö" or "™" and dropped them, which was a limit of its
// platform, not an intention.
#include <string>
#include <string_view>

namespace qlm {

// The text of `bytes`:
//   - it ends at the first zero byte;
//   - a UTF-8 byte-order mark at the start is dropped;
//   - every well-formed character is kept as it is;
//   - every ill-formed sequence is dropped, one maximal subpart (the longest
//     start of a well-formed sequence, else one byte) at a time, so "\xE6\xB1"
//     before "A" leaves the "A".
// The result is always valid UTF-8. Thread-safe.
std::string DecodeUtf8(std::string_view bytes);

// The program's stateless decoder object; same as the free function.
class TextStreamDecoder {
 public:
  std::string DecodeUtf8(std::string_view bytes) const { return qlm::DecodeUtf8(bytes); }
};

}  // namespace qlm
