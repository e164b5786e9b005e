#pragma once
// GzipCodec: gzip (RFC 1952) compression and decompression in memory, over
// zlib. Compression passes the data through fixed 8192-byte windows.
// Decompression hands zlib all the input at once and as much output room as
// the member's trailer says it will need (when that is plausible), so a whole
// file usually inflates in one call, without zlib's sliding-window copies.
//
// GzipInflater is the same decompression for bytes that arrive in pieces (a
// download's body): each piece is decoded as it comes, with the same limit,
// the same checks and the same answers as DecompressBytes of the whole.
//
// zlib is linked as usual, so there is no library image to map;
// MapCodecLibrary only readies the codec.
//
// Bytes are held in std::string (any byte values, zeros included).
//
// Thread safety: the object holds only its ready flag. Each call creates and
// destroys its own zlib stream (and DecompressPieces its own decoding
// thread), so distinct calls share no state; the
// process-wide instance is nevertheless used by one thread at a time. A
// GzipInflater belongs to one thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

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

  // Decompresses `gzip_data`. Decoding ends at the end of the first gzip
  // member (anything after it, including further members, is not read), on
  // a format error, or where the input ends before the member does. In every case the result is the
  // output produced until then, possibly nothing: a corrupt or truncated
  // file gives what could be decoded before the fault. Empty when the codec
  // is not ready. `complete`, when given, tells whether the member ended
  // properly: its end reached and its CRC-32 and length trailer right, with
  // the output within the limit. A caller that must not act on part of a
  // file (the catalogue) checks it.
  std::string DecompressBytes(std::string_view gzip_data, bool* complete = nullptr) const;

  // The same decoding, with the text handed to `sink` in order as it is
  // decoded, a few hundred KiB at a time (never more than the limit in all),
  // instead of gathered in one string: a reader that takes text in pieces
  // then never holds a second copy of a large file, and reads each piece
  // while it is still in the processor's cache. A file of more than a few
  // dozen KiB is decoded on a second thread, a few pieces ahead of the
  // sink, so that decoding and reading take about as long as the slower of
  // the two; the sink is always called on the calling thread, one piece at a
  // time, and an exception from it stops the decoding and goes on to the
  // caller. Answers what `complete` would (false when the codec is not
  // ready: nothing is handed over then).
  bool DecompressPieces(std::string_view gzip_data, const std::function<void(std::string_view)>& sink) const;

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

// The text size that a gzip file's trailer records, when it is plausible for
// a file of this size; 0 otherwise. Only a hint for reserving room: the
// trailer is checked when the member is decoded.
std::size_t GzipSizeHint(std::string_view gzip_data);

// One gzip member decoded piece by piece:
//
//   GzipInflater inflater;
//   std::string text;
//   while (more arrives) if (!inflater.Feed(piece, text)) break;
//   if (!inflater.Complete()) ... the text is only part of a file ...
//
// Whatever the pieces, the text and the answer of Complete() are those of
// DecompressBytes of all the bytes at once with the same limit: the member
// ends with its first end (later bytes are not read), a format error ends it
// with the text decoded before the fault, and the text never grows past the
// limit.
class GzipInflater {
 public:
  explicit GzipInflater(std::size_t outputLimit = GzipCodec::kDefaultOutputLimit);
  ~GzipInflater();
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  // Decodes the next compressed bytes and appends the text they complete to
  // `out` (which may hold text of its own before). True while the member
  // goes on and wants more bytes; false once it has ended, failed (a format
  // error, no memory) or reached the limit, after which calls do nothing.
  bool Feed(std::string_view compressed, std::string& out);

  // The member ended properly: its end reached, its CRC-32 and length
  // trailer right, its text within the limit.
  bool Complete() const { return state_ == State::Complete; }
  // More bytes are still wanted (neither ended nor failed).
  bool WantsMore() const { return state_ == State::Open; }
  // The text bytes given out so far.
  std::size_t TextSize() const { return kept_; }

 private:
  friend class GzipCodec;
  enum class State { Open, Complete, Failed };

  // Decodes `input` into `out` from its end. `room` is the output space to
  // offer zlib first (0: a window); `whole` says `input` is all there is, so
  // zlib may finish in one call and the room doubles as the text grows.
  void Inflate(std::string_view input, std::string& out, std::size_t room, bool whole);

  std::unique_ptr<z_stream_s> stream_;
  State state_ = State::Open;
  std::size_t limit_;
  std::size_t kept_ = 0;  // text bytes given out, never more than limit_
};

}  // namespace qlm
