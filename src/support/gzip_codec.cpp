#include "support/gzip_codec.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace qlm {
namespace {

// Compression passes input and output through windows of this size.
constexpr std::size_t kWindow = 8192;

// The output room a piece of streamed input is decoded into at a time, and
// the least room offered to zlib for a whole input: large enough that zlib's
// fast loop runs nearly always, small enough to stay in the cache. A small
// piece gets a smaller window (a few times its size, at least
// kMinInflateWindow), so that feeding a file byte by byte does not
// zero-fill a whole window per byte.
constexpr std::size_t kInflateWindow = std::size_t{64} << 10;
constexpr std::size_t kMinInflateWindow = 1024;

// zlib counts input and output room in 32-bit values: larger spans are
// handed over in pieces of this size.
constexpr std::size_t kMaxZlibSpan = std::size_t{1} << 30;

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

// The uncompressed size that a single-member gzip file records in its last
// four bytes (ISIZE, the size modulo 2^32, little-endian), when plausible;
// 0 otherwise. Only a hint for the first allocation.
std::size_t GzipSizeHint(std::string_view gzip_data) {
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

bool GzipCodec::MapCodecLibrary() {
  ready_ = 1;
  return true;
}

std::string GzipCodec::DecompressBytes(std::string_view gzip_data, bool* complete) const {
  if (complete != nullptr) *complete = false;
  if (ready_ == 0) return {};
  GzipInflater inflater(outputLimit_);
  std::string out;
  // Room for the whole text when the trailer names a plausible size, never
  // more than the limit lets the text grow to: then zlib inflates the file in
  // one call.
  inflater.Inflate(gzip_data, out, std::min(GzipSizeHint(gzip_data), outputLimit_), true);
  if (complete != nullptr) *complete = inflater.Complete();
  return out;
}

namespace {

// 16 KiB of a catalogue inflate to about 200 KiB: small enough to stay in
// the cache until the sink has read it.
constexpr std::size_t kCompressedStep = std::size_t{16} << 10;

// From this much input on, inflating runs on a thread of its own while the
// sink reads the pieces before: the two then take about as long as the
// slower alone. Below it a thread costs more than it saves.
constexpr std::size_t kOverlapFrom = 4 * kCompressedStep;

// Pieces decoded but not yet read. Enough for the decoder to run ahead of a
// sink that is briefly slower, few enough to stay in the cache.
constexpr std::size_t kPiecesInFlight = 3;

// The room each piece is given before decoding starts: a step of a
// catalogue, with room to spare. Made by the calling thread, so that the
// decoder normally asks for no memory of its own: what a thread allocates
// comes from a memory pool of its own, which outlives the thread.
constexpr std::size_t kPieceRoom = std::size_t{256} << 10;

// Decodes `gzip_data` in steps of kCompressedStep on a second thread, into a
// ring of kPiecesInFlight pieces that the calling thread hands to `sink` in
// order. The pieces keep their room from turn to turn. A sink that throws stops the decoder before
// the exception goes on.
class OverlappedPieces {
 public:
  OverlappedPieces(GzipInflater& inflater, std::string_view gzip_data) : inflater_(inflater), input_(gzip_data) {
    for (std::string& piece : pieces_) piece.reserve(kPieceRoom);
  }

  // False when no thread could be started: then nothing was decoded.
  bool Start() {
    try {
      decoder_ = std::thread([this] { Decode(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  bool Run(const std::function<void(std::string_view)>& sink) {
    try {
      Consume(sink);
    } catch (...) {
      Stop();
      decoder_.join();
      throw;
    }
    decoder_.join();
    return !failed_ && inflater_.Complete();
  }

 private:
  void Decode() {
    try {
      for (std::size_t at = 0; at < input_.size() && inflater_.WantsMore(); at += kCompressedStep) {
        std::string* piece = nullptr;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [this] { return filled_ < kPiecesInFlight || stopped_; });
          if (stopped_) break;
          piece = &pieces_[(next_ + filled_) % kPiecesInFlight];
        }
        piece->clear();
        inflater_.Feed(input_.substr(at, kCompressedStep), *piece);
        if (piece->empty()) continue;
        {
          std::lock_guard lock(mutex_);
          ++filled_;
        }
        changed_.notify_one();
      }
    } catch (...) {
      failed_ = true;  // read by the caller after the join
    }
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_one();
  }

  void Consume(const std::function<void(std::string_view)>& sink) {
    for (;;) {
      const std::string* piece = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return filled_ > 0 || ended_; });
        if (filled_ == 0) return;
        piece = &pieces_[next_];
      }
      sink(*piece);
      {
        std::lock_guard lock(mutex_);
        next_ = (next_ + 1) % kPiecesInFlight;
        --filled_;
      }
      changed_.notify_one();
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_one();
  }

  GzipInflater& inflater_;
  std::string_view input_;
  std::thread decoder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<std::string, kPiecesInFlight> pieces_;
  std::size_t next_ = 0;    // the piece the sink reads next
  std::size_t filled_ = 0;  // pieces decoded and not yet read
  bool ended_ = false;
  bool stopped_ = false;
  bool failed_ = false;
};

}  // namespace

bool GzipCodec::DecompressPieces(std::string_view gzip_data,
                                 const std::function<void(std::string_view)>& sink) const {
  if (ready_ == 0) return false;
  GzipInflater inflater(outputLimit_);
  if (gzip_data.size() >= kOverlapFrom) {
    OverlappedPieces overlapped(inflater, gzip_data);
    if (overlapped.Start()) return overlapped.Run(sink);
  }
  std::string piece;
  for (std::size_t at = 0; at < gzip_data.size() && inflater.WantsMore(); at += kCompressedStep) {
    piece.clear();
    inflater.Feed(gzip_data.substr(at, kCompressedStep), piece);
    if (!piece.empty()) sink(piece);
  }
  return inflater.Complete();
}

GzipInflater::GzipInflater(std::size_t outputLimit) : stream_(std::make_unique<z_stream>()), limit_(outputLimit) {
  if (inflateInit2(stream_.get(), kGzipWindowBits) != Z_OK) {
    stream_.reset();
    state_ = State::Failed;
  }
}

GzipInflater::~GzipInflater() {
  if (stream_) inflateEnd(stream_.get());
}

bool GzipInflater::Feed(std::string_view compressed, std::string& out) {
  Inflate(compressed, out, 0, false);
  return WantsMore();
}

void GzipInflater::Inflate(std::string_view input, std::string& out, std::size_t room, bool whole) {
  if (state_ != State::Open) return;
  z_stream& stream = *stream_;
  const std::size_t start = out.size();
  // Text past the start of `out`; zlib may write one byte beyond the limit,
  // which tells that the limit was passed, and that byte is dropped below.
  std::size_t used = 0;
  std::size_t offset = 0;
  const std::size_t window =
      whole ? kInflateWindow : std::clamp(std::min(input.size(), kInflateWindow) * 4, kMinInflateWindow, kInflateWindow);
  try {
    for (;;) {
      const std::size_t left = limit_ - kept_ - used;
      const std::size_t allowed = left == SIZE_MAX ? left : left + 1;
      if (out.size() - start - used < window) {
        // The first room is the one asked; a whole input then doubles it, so
        // each byte is zero-filled once, while a streamed piece takes windows,
        // so that a piece never fills more than it may use.
        const std::size_t grow = std::max({window, room, whole ? used : 0});
        out.resize(start + used + std::min(grow, allowed));
        room = 0;
      }
      const std::size_t space = std::min({out.size() - start - used, allowed, kMaxZlibSpan});
      const std::size_t chunk = std::min(input.size() - offset, kMaxZlibSpan);
      const bool lastChunk = offset + chunk == input.size();
      stream.next_in = InputAt(input, offset);
      stream.avail_in = static_cast<uInt>(chunk);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + start + used);
      stream.avail_out = static_cast<uInt>(space);
      // Z_FINISH lets zlib skip its sliding-window copies when the member
      // ends in this call; it changes nothing else.
      const int status = inflate(&stream, whole && lastChunk ? Z_FINISH : Z_NO_FLUSH);
      const std::size_t consumed = chunk - stream.avail_in;
      const std::size_t produced = space - stream.avail_out;
      offset += consumed;
      used += produced;
      if (kept_ + used > limit_) {
        state_ = State::Failed;  // the limit is passed: keep the text up to it
        break;
      }
      if (status == Z_STREAM_END) {
        state_ = State::Complete;  // zlib has checked the trailer by then
        break;
      }
      // Z_BUF_ERROR only says that no progress was possible: the input or
      // the room ran out. Any other answer is a fault in the data.
      if (status != Z_OK && status != Z_BUF_ERROR) {
        state_ = State::Failed;
        break;
      }
      // Room left over means zlib has taken all it was given: on to the next
      // piece of the input, or wait for more.
      if ((stream.avail_out != 0 && lastChunk) || (consumed == 0 && produced == 0)) break;
    }
  } catch (const std::bad_alloc&) {
    // Keep what was decoded before memory ran out, as for any other fault.
    state_ = State::Failed;
  }
  used = std::min(used, limit_ - kept_);
  kept_ += used;
  out.resize(start + used);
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
