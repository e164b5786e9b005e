#include "support/gzip_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <new>

namespace qlm {
namespace {

// Input and output pass through windows of this size: zlib never sees more
// than this many bytes of either per call.
constexpr std::size_t kWindow = 8192;

// zlib manual, inflateInit2/deflateInit2: windowBits 15 is the largest
// history window (32 KiB), which any gzip stream may use; "windowBits can
// also be greater than 15 for optional gzip decoding ... add 16 to decode
// only the gzip format" (and, for deflate, to write a gzip header and
// trailer instead of the zlib wrapper).
constexpr int kGzipWindowBits = 15 + 16;

// zlib's default for deflateInit2's memLevel (deflateInit uses it too).
constexpr int kDefaultMemLevel = 8;

// deflate cannot expand data by more than about 1032:1 (a 258-byte match
// costs at least two bits), so a gzip trailer that claims more is not
// believed. Size hints are also capped so that a forged trailer cannot make
// us reserve an absurd block up front; real growth beyond it is geometric.
constexpr std::size_t kMaxExpansion = 1032;
constexpr std::size_t kMaxSizeHint = std::size_t{1} << 30;

// The uncompressed size that a single-member gzip file records in its last
// four bytes (ISIZE, the size modulo 2^32, little-endian), when plausible;
// 0 otherwise. Only a hint for the first allocation.
std::size_t SizeHint(std::string_view gzip_data) {
  if (gzip_data.size() < 20 || static_cast<unsigned char>(gzip_data[0]) != 0x1f ||
      static_cast<unsigned char>(gzip_data[1]) != 0x8b) {
    return 0;
  }
  const auto* tail = reinterpret_cast<const unsigned char*>(gzip_data.data() + gzip_data.size() - 4);
  const std::size_t size = std::size_t{tail[0]} | (std::size_t{tail[1]} << 8) | (std::size_t{tail[2]} << 16) |
                           (std::size_t{tail[3]} << 24);
  if (size / kMaxExpansion > gzip_data.size() || size > kMaxSizeHint) return 0;
  return size;
}

// Makes room for one more output window after `used` bytes. The buffer
// grows geometrically so that the zero-filling and copying done by resize
// stay linear in the output size overall.
void EnsureWindow(std::string& out, std::size_t used) {
  if (out.size() - used >= kWindow) return;
  out.resize(std::max(out.size() * 2, used + kWindow));
}

Bytef* InputAt(std::string_view data, std::size_t offset) {
  // zlib's next_in is not const-qualified but is never written through.
  return reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
}

}  // namespace

bool GzipCodec::MapCodecLibrary() {
  ready_ = 1;
  return true;
}

std::string GzipCodec::DecompressBytes(std::string_view gzip_data, bool* complete) const {
  if (complete != nullptr) *complete = false;
  if (ready_ == 0) return {};
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return {};
  bool ended = false;

  std::string out;
  std::size_t used = 0;
  std::size_t offset = 0;
  try {
    // Never more up front than the limit lets the output grow to.
    if (const std::size_t hint = SizeHint(gzip_data); hint > 0) out.resize(std::min(hint, outputLimit_) + kWindow);
    while (used < outputLimit_) {
      const std::size_t chunk = std::min(kWindow, gzip_data.size() - offset);
      EnsureWindow(out, used);
      stream.next_in = InputAt(gzip_data, offset);
      stream.avail_in = static_cast<uInt>(chunk);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      stream.avail_out = static_cast<uInt>(kWindow);
      const int status = inflate(&stream, Z_NO_FLUSH);
      const std::size_t consumed = chunk - stream.avail_in;
      const std::size_t produced = kWindow - stream.avail_out;
      used += produced;
      offset += consumed;
      // Z_STREAM_END ends the member (zlib has checked its trailer by then);
      // any error ends the loop too. Z_BUF_ERROR (no progress possible) and a
      // call that moves nothing both mean the input ran out before the stream did.
      ended = status == Z_STREAM_END;
      if (status != Z_OK || (consumed == 0 && produced == 0)) break;
    }
  } catch (const std::bad_alloc&) {
    // Keep what was decoded before memory ran out, as for any other fault.
  }
  inflateEnd(&stream);
  if (complete != nullptr) *complete = ended && used <= outputLimit_;
  out.resize(std::min(used, outputLimit_));
  return out;
}

std::string GzipCodec::CompressBytes(std::string_view data) const {
  if (ready_ == 0) return {};
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kDefaultMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return {};
  }

  std::string out;
  std::size_t used = 0;
  std::size_t offset = 0;
  try {
    out.resize(deflateBound(&stream, static_cast<uLong>(std::min<std::size_t>(data.size(), kMaxSizeHint))) + kWindow);
    for (;;) {
      const std::size_t chunk = std::min(kWindow, data.size() - offset);
      // The last window of input asks deflate to finish the stream; it is
      // repeated (with what is left of it, then with nothing) until the
      // trailer has been written.
      const int flush = offset + chunk == data.size() ? Z_FINISH : Z_NO_FLUSH;
      EnsureWindow(out, used);
      stream.next_in = InputAt(data, offset);
      stream.avail_in = static_cast<uInt>(chunk);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      stream.avail_out = static_cast<uInt>(kWindow);
      const int status = deflate(&stream, flush);
      const std::size_t consumed = chunk - stream.avail_in;
      const std::size_t produced = kWindow - stream.avail_out;
      used += produced;
      offset += consumed;
      if (status != Z_OK || (consumed == 0 && produced == 0)) break;
    }
  } catch (const std::bad_alloc&) {
    used = 0;  // a gzip file cut short is of no use to anyone
  }
  deflateEnd(&stream);
  out.resize(used);
  return out;
}

}  // namespace qlm
