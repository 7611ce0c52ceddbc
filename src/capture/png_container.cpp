#include "capture/png_container.h"

#include <libdeflate.h>

#include <algorithm>
#include <stdexcept>

namespace qmrk::capture {
namespace {

// A PNG chunk's length is at most 2^31 - 1.
constexpr std::size_t kMaxChunkBytes = 0x7fffffff;

void store_be32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// A stored block holds at most this many bytes.
constexpr std::size_t kMaxStoredBlock = 65535;

// The bytes of a row stored as it lies (its filter byte first) go in blocks of at most
// kMaxStoredBlock: how many.
std::size_t stored_blocks_per_row(std::size_t row_bytes) {
  return (row_bytes + 1 + kMaxStoredBlock - 1) / kMaxStoredBlock;
}

constexpr std::size_t kStoredHeaderBytes = 5;  // the block type on a byte, LEN, NLEN

// Builds the file's pieces in order, keeping the CRC of the data chunk as they come.
class PieceWriter {
 public:
  PieceWriter(std::vector<std::uint8_t>& framing,
              std::vector<std::span<const std::uint8_t>>& pieces)
      : framing_(framing), pieces_(pieces) {}

  // Bytes of the file's own, copied into the framing; returns where they lie there.
  std::uint8_t* add_own(const std::uint8_t* bytes, std::size_t size) {
    if (framing_.size() + size > framing_.capacity()) {
      throw std::logic_error("the PNG framing outgrew its room");  // its pieces would move
    }
    const std::size_t at = framing_.size();
    framing_.insert(framing_.end(), bytes, bytes + size);
    add_piece(framing_.data() + at, size, true);
    return framing_.data() + at;
  }
  void add_piece(const std::uint8_t* bytes, std::size_t size, bool own = false) {
    if (size == 0) return;
    if (in_chunk_) crc_ = static_cast<std::uint32_t>(libdeflate_crc32(crc_, bytes, size));
    // Framing bytes that follow framing bytes join their piece.
    if (own && last_own_ && !pieces_.empty() &&
        pieces_.back().data() + pieces_.back().size() == bytes) {
      pieces_.back() = {pieces_.back().data(), pieces_.back().size() + size};
    } else {
      pieces_.emplace_back(bytes, size);
    }
    last_own_ = own;
    size_ += size;
  }
  void begin_chunk() {
    in_chunk_ = true;
    crc_ = 0;
  }
  std::uint32_t end_chunk() {
    in_chunk_ = false;
    return crc_;
  }
  std::size_t size() const { return size_; }

 private:
  std::vector<std::uint8_t>& framing_;
  std::vector<std::span<const std::uint8_t>>& pieces_;
  std::uint32_t crc_ = 0;
  bool in_chunk_ = false;
  bool last_own_ = false;
  std::size_t size_ = 0;
};

void add_chunk(PieceWriter& writer, const char (&type)[5], const std::uint8_t* data,
               std::size_t size) {
  std::uint8_t length[4];
  store_be32(length, static_cast<std::uint32_t>(size));
  writer.add_own(length, 4);
  writer.begin_chunk();
  writer.add_own(reinterpret_cast<const std::uint8_t*>(type), 4);
  writer.add_own(data, size);
  std::uint8_t crc[4];
  store_be32(crc, writer.end_chunk());
  writer.add_own(crc, 4);
}

// A band stored as it lies: each row behind a block header and its filter byte.
void add_stored_rows(PieceWriter& writer, const DeflatedBand& band, bool last_band) {
  for (int y = 0; y < band.rows; ++y) {
    const std::uint8_t* row = band.stored_rows + static_cast<std::size_t>(y) * band.row_bytes;
    std::size_t done = 0;  // of the row's bytes
    for (std::size_t block = 0; done < band.row_bytes || block == 0; ++block) {
      const std::size_t room = block == 0 ? kMaxStoredBlock - 1 : kMaxStoredBlock;
      const std::size_t taken = std::min(room, band.row_bytes - done);
      const std::size_t length = taken + (block == 0 ? 1 : 0);
      const bool final = last_band && y + 1 == band.rows && done + taken == band.row_bytes;
      const std::uint8_t header[kStoredHeaderBytes + 1] = {
          static_cast<std::uint8_t>(final ? 1 : 0),  // BFINAL, BTYPE 00, padding to the byte
          static_cast<std::uint8_t>(length),
          static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(~length),
          static_cast<std::uint8_t>(~length >> 8),
          0,  // the row's filter: None
      };
      writer.add_own(header, block == 0 ? sizeof header : kStoredHeaderBytes);
      writer.add_piece(row + done, taken);
      done += taken;
    }
  }
}

}  // namespace

std::size_t stored_rows_stream_size(std::size_t row_bytes, int rows) {
  return static_cast<std::size_t>(rows) *
         (row_bytes + 1 + kStoredHeaderBytes * stored_blocks_per_row(row_bytes));
}

void PngFile::copy_to(std::vector<std::uint8_t>& out) const {
  out.clear();
  out.reserve(size_);
  for (const std::span<const std::uint8_t> piece : pieces_) {
    out.insert(out.end(), piece.begin(), piece.end());
  }
}

PngFile assemble_png(int width, int height, std::vector<DeflatedBand> bands) {
  // The zlib header, the bands, the checksum.
  std::size_t stream_size = 2 + 4;
  std::uint32_t adler = 1;
  std::size_t stored_headers = 0;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    stream_size += bands[b].size;
    adler = b == 0 ? bands[b].adler : combine_adler32(adler, bands[b].adler, bands[b].raw_size);
    if (bands[b].stored_rows != nullptr) {
      stored_headers += static_cast<std::size_t>(bands[b].rows) *
                        (kStoredHeaderBytes * stored_blocks_per_row(bands[b].row_bytes) + 1);
    }
  }
  if (stream_size > kMaxChunkBytes) {
    throw std::runtime_error("the image is too large for one PNG data chunk");
  }
  PngFile file;
  file.bands_ = std::move(bands);
  // Signature, IHDR, the data chunk's length, type and zlib header; the checksum, the CRC, IEND.
  file.framing_.reserve(8 + 25 + 8 + 2 + stored_headers + 4 + 4 + 12);
  PieceWriter writer(file.framing_, file.pieces_);
  static constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  writer.add_own(kSignature, sizeof kSignature);
  std::uint8_t header[13] = {};
  store_be32(header, static_cast<std::uint32_t>(width));
  store_be32(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;  // bits a sample
  header[9] = 2;  // RGB; compression, filter method and interlace stay 0: deflate, adaptive, none
  add_chunk(writer, "IHDR", header, sizeof header);
  std::uint8_t length[4];
  store_be32(length, static_cast<std::uint32_t>(stream_size));
  writer.add_own(length, 4);
  writer.begin_chunk();
  writer.add_own(reinterpret_cast<const std::uint8_t*>("IDAT"), 4);
  // Deflate with a 32 KiB window and no preset dictionary; the check bits make the two bytes a
  // multiple of 31.
  static constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x9c};
  writer.add_own(kZlibHeader, sizeof kZlibHeader);
  for (std::size_t b = 0; b < file.bands_.size(); ++b) {
    const DeflatedBand& band = file.bands_[b];
    if (band.stored_rows != nullptr) {
      add_stored_rows(writer, band, b + 1 == file.bands_.size());
    } else {
      writer.add_piece(band.bytes.data(), band.size);
    }
  }
  std::uint8_t checksum[4];
  store_be32(checksum, adler);
  writer.add_own(checksum, 4);
  std::uint8_t crc[4];
  store_be32(crc, writer.end_chunk());
  writer.add_own(crc, 4);
  add_chunk(writer, "IEND", nullptr, 0);
  file.size_ = writer.size();
  return file;
}

std::uint32_t combine_adler32(std::uint32_t first, std::uint32_t second,
                              std::size_t second_length) {
  // Adler-32 is a = 1 + sum of bytes, b = sum of the a after each byte, both mod 65521.
  // Appending data of length n with sums (a2, b2) gives a = a1 + a2 - 1 and
  // b = b1 + b2 + n * (a1 - 1).
  constexpr std::uint64_t kBase = 65521;
  const std::uint64_t a1 = first & 0xffff;
  const std::uint64_t b1 = first >> 16;
  const std::uint64_t a2 = second & 0xffff;
  const std::uint64_t b2 = second >> 16;
  const std::uint64_t n = second_length % kBase;
  const std::uint64_t a = (a1 + a2 + kBase - 1) % kBase;
  const std::uint64_t b = (b1 + b2 + n * ((a1 + kBase - 1) % kBase)) % kBase;
  return static_cast<std::uint32_t>(b << 16 | a);
}

}  // namespace qmrk::capture
