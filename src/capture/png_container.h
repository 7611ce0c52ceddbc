#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qmrk::capture {

// Bytes whose storage is not filled in advance: a buffer sized for the worst case (what a band
// could deflate to) takes memory only for the part written into it.
class ByteBuffer {
 public:
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t capacity() const { return capacity_; }
  // Room for at least `size` bytes; what the buffer held is lost when it has to grow.
  void make_room(std::size_t size) {
    if (size <= capacity_) return;
    data_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    capacity_ = size;
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
};

// One band's part of a PNG's zlib stream: raw deflate (RFC 1951) that the next band's part
// may follow directly (only the last band's ends the stream), with the Adler-32 checksum and
// the length of the filtered rows it holds.
struct DeflatedBand {
  ByteBuffer bytes;  // the first `size` of them are the band's stream
  std::size_t size = 0;
  std::uint32_t adler = 1;
  std::size_t raw_size = 0;
  // Or, when `stored_rows` is set, the band is `rows` rows of the picture itself, from there
  // on, each of `row_bytes` bytes, stored unfiltered: each row behind its filter byte (None) in
  // stored blocks of its own, whose headers the file adds between the rows, so that the rows
  // are written from where they lie and never copied (`bytes` is unused, `size` the stream's
  // length with the headers).
  const std::uint8_t* stored_rows = nullptr;
  std::size_t row_bytes = 0;
  int rows = 0;
};

// Rows at least this long (filter byte included) may be stored as they lie: a block header
// every row then costs at most a quarter of a percent.
inline constexpr std::size_t kMinStoredRowBytes = 2048;
// The length of the stream of a band of `rows` rows of `row_bytes` bytes stored as they lie.
std::size_t stored_rows_stream_size(std::size_t row_bytes, int rows);

// A PNG file of width x height 8-bit RGB pixels as the pieces of bytes that follow each other
// in it, to be written with one gather-write: the signature, IHDR, one IDAT chunk holding the
// zlib stream the bands make together (its header, the bands one after the other, the
// checksum of the whole), and IEND. It owns its bands; bands stored as they lie are read from
// the picture, which must stay in place, unchanged, as long as the pieces are used. Moving the
// file keeps its pieces valid.
class PngFile {
 public:
  PngFile() = default;
  PngFile(PngFile&&) noexcept = default;
  PngFile& operator=(PngFile&&) noexcept = default;
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;

  std::span<const std::span<const std::uint8_t>> pieces() const { return pieces_; }
  std::size_t size() const { return size_; }
  // The file's bytes in one buffer; `out` is replaced.
  void copy_to(std::vector<std::uint8_t>& out) const;

 private:
  friend PngFile assemble_png(int width, int height, std::vector<DeflatedBand> bands);
  std::vector<DeflatedBand> bands_;
  // The bytes around the bands and between stored rows; never grows once the pieces point
  // into it.
  std::vector<std::uint8_t> framing_;
  std::vector<std::span<const std::uint8_t>> pieces_;
  std::size_t size_ = 0;
};

// The file around the deflated bands. Throws std::runtime_error when the stream is too long
// for one chunk.
PngFile assemble_png(int width, int height, std::vector<DeflatedBand> bands);

// The Adler-32 checksum of two pieces of data one after the other, from the checksum of each
// and the length of the second.
std::uint32_t combine_adler32(std::uint32_t first, std::uint32_t second, std::size_t second_length);

}  // namespace qmrk::capture
