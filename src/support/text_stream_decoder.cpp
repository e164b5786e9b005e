/*
 * Turns raw network bytes into valid UTF-8: it cuts at the first zero byte, drops a leading
 * byte-order mark, copies ASCII runs in bulk, and lets NextUtf8 measure each non-ASCII character
 * or ill-formed piece.
 */
#include "support/text_stream_decoder.h"

#include <cstdint>
#include <cstring>

#include "support/ascii_text.h"
#include "support/utf8.h"

namespace qlm {

std::string DecodeUtf8(std::string_view bytes) {
  bytes = TextBeforeZeroByte(bytes);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);

  std::string out;
  out.reserve(bytes.size());
  const size_t size = bytes.size();
  size_t pos = 0;
  while (pos < size) {
    // Catalogues are mostly ASCII: copy runs of it eight bytes at a time.
    size_t run = pos;
    while (run + 8 <= size) {
      std::uint64_t block;
      std::memcpy(&block, bytes.data() + run, 8);
      // A byte with its top bit set anywhere in the block ends the fast path; the byte loop below
      // then finds exactly where the run stops.
      if (block & 0x8080808080808080ULL) break;
      run += 8;
    }
    while (run < size && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.data() + pos, run - pos);
    pos = run;
    if (pos >= size) break;

    const Utf8Step step = NextUtf8(bytes, pos);
    if (step.valid) out.append(bytes.data() + pos, step.length);
    pos += step.length;
  }
  return out;
}

}  // namespace qlm
