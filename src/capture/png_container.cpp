#include "capture/png_container.h"

#include <libdeflate.h>

#include <cstring>
#include <iterator>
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

// Appends one chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
               std::size_t size) {
  const std::size_t start = out.size();
  out.resize(start + 12 + size);
  std::uint8_t* chunk = out.data() + start;
  store_be32(chunk, static_cast<std::uint32_t>(size));
  std::memcpy(chunk + 4, type, 4);
  if (size > 0) std::memcpy(chunk + 8, data, size);
  store_be32(chunk + 8 + size,
             static_cast<std::uint32_t>(libdeflate_crc32(0, chunk + 4, size + 4)));
}

}  // namespace

void assemble_png(int width, int height, std::span<const DeflatedBand> bands,
                  std::vector<std::uint8_t>& out) {
  // The zlib header, the bands, the checksum.
  std::size_t stream_size = 2 + 4;
  std::uint32_t adler = 1;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    stream_size += bands[b].size;
    adler = b == 0 ? bands[b].adler : combine_adler32(adler, bands[b].adler, bands[b].raw_size);
  }
  if (stream_size > kMaxChunkBytes) {
    throw std::runtime_error("the image is too large for one PNG data chunk");
  }
  out.clear();
  out.reserve(8 + 25 + 12 + stream_size + 12);
  static constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
  std::uint8_t header[13] = {};
  store_be32(header, static_cast<std::uint32_t>(width));
  store_be32(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;  // bits a sample
  header[9] = 2;  // RGB; compression, filter method and interlace stay 0: deflate, adaptive, none
  put_chunk(out, "IHDR", header, sizeof header);
  // The data chunk, written in place.
  const std::size_t chunk = out.size();
  out.resize(chunk + 12 + stream_size);
  std::uint8_t* at = out.data() + chunk;
  store_be32(at, static_cast<std::uint32_t>(stream_size));
  std::memcpy(at + 4, "IDAT", 4);
  std::uint8_t* stream = at + 8;
  // Deflate with a 32 KiB window and no preset dictionary; the check bits make the two bytes a
  // multiple of 31.
  stream[0] = 0x78;
  stream[1] = 0x9c;
  std::size_t offset = 2;
  for (const DeflatedBand& band : bands) {
    if (band.size > 0) std::memcpy(stream + offset, band.bytes.data(), band.size);
    offset += band.size;
  }
  store_be32(stream + offset, adler);
  store_be32(stream + stream_size,
             static_cast<std::uint32_t>(libdeflate_crc32(0, at + 4, stream_size + 4)));
  put_chunk(out, "IEND", nullptr, 0);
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
