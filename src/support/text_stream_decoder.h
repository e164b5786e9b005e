#pragma once
// UTF-8 bytes from the network made into the program's text the way the old
// code-page-936 program showed them. Text stays UTF-8 here, but what that
// program could not show is shown as "?" just the same.
#include <string>
#include <string_view>

namespace qlm {

// The text of `bytes`:
//   - it ends at the first zero byte;
//   - a UTF-8 byte-order mark at the start is dropped;
//   - every character that code page 936 cannot represent becomes "?";
//   - every ill-formed sequence becomes one "?" per maximal subpart (the
//     longest start of a well-formed sequence, else one byte; so "\xE6\xB1"
//     before "A" is one "?", "\xC0\x80" is two).
// The result is always valid UTF-8. Thread-safe.
std::string DecodeUtf8(std::string_view bytes);

// The program's stateless decoder object; same as the free function.
class TextStreamDecoder {
 public:
  std::string DecodeUtf8(std::string_view bytes) const { return qlm::DecodeUtf8(bytes); }
};

}  // namespace qlm
