#pragma once
// GzipCodec: gzip (RFC 1952) compression and decompression in memory, over
// zlib. Data pass through fixed 8192-byte windows in both directions, so the
// codec never hands zlib more than 8192 bytes of input or output space at a
// time, whatever the size of the data.
//
// zlib is linked as usual, so there is no library image to map;
// MapCodecLibrary only readies the codec.
//
// Bytes are held in std::string (any byte values, zeros included).
//
// Thread safety: the object holds only its ready flag. Each call creates and
// destroys its own zlib stream, so distinct calls share no state; the
// process-wide instance is nevertheless used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

class GzipCodec {
 public:
  GzipCodec() = default;

  // Readies the codec. Always succeeds here; answers the ready state (true).
  bool MapCodecLibrary();

  // Compresses `data` into one gzip member (default compression level).
  // Empty only when the codec is not ready or zlib failed to start; an empty
  // input still gives a valid gzip file of nothing.
  std::string CompressBytes(std::string_view data) const;

  // Decompresses `gzip_data`. The loop ends at the end of the first gzip
  // member (anything after it, including further members, is not read), on
  // a format error, or when a call consumes and produces nothing (input
  // that ends before the stream does). In every case the result is the
  // output produced until then, possibly nothing: a corrupt or truncated
  // file gives what could be decoded before the fault. Empty when the codec
  // is not ready. `complete`, when given, tells whether the member ended
  // properly: its end reached and its CRC-32 and length trailer right, with
  // the output within the limit. A caller that must not act on part of a
  // file (the catalogue) checks it.
  std::string DecompressBytes(std::string_view gzip_data, bool* complete = nullptr) const;

  // True after MapCodecLibrary.
  bool IsReady() const { return ready_ != 0; }

  // Decompression stops (keeping what it has, as for any other fault) once
  // the output reaches this many bytes, so a hostile "gzip bomb" cannot
  // exhaust memory. The default is about eight times the largest real
  // catalogue.
  static constexpr std::size_t kDefaultOutputLimit = std::size_t{256} << 20;
  void SetOutputLimit(std::size_t bytes) { outputLimit_ = bytes; }

 private:
  std::int32_t ready_ = 0;
  std::size_t outputLimit_ = kDefaultOutputLimit;
};

}  // namespace qlm
