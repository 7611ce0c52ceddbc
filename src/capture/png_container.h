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
};

// The bytes of a PNG file of width x height 8-bit RGB pixels around its deflated bands: the
// signature, IHDR, one IDAT chunk holding the zlib stream the bands make together (its header,
// the bands one after the other, the checksum of the whole), and IEND. `out` is replaced.
// Throws std::runtime_error when the stream is too long for one chunk.
void assemble_png(int width, int height, std::span<const DeflatedBand> bands,
                  std::vector<std::uint8_t>& out);

// The Adler-32 checksum of two pieces of data one after the other, from the checksum of each
// and the length of the second.
std::uint32_t combine_adler32(std::uint32_t first, std::uint32_t second, std::size_t second_length);

}  // namespace qmrk::capture
