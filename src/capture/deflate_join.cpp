#include "capture/deflate_join.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <string>

namespace qmrk::capture {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("malformed deflate stream: ") + what);
}

// Bits of the stream, least significant bit of each byte first, as deflate packs them, read
// ahead into a 64-bit buffer. Past the end they read as 0, and taking them fails.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) { refill(); }

  // The next `count` bits (at most 32) without taking them.
  std::uint32_t peek(int count) const {
    return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
  }
  void skip(int count) {
    buffer_ >>= count;
    available_ -= count;
    if (available_ < 32) refill();
    if (position() > size_ * 8) fail("it ends within a block");
  }
  std::uint32_t take(int count) {
    const std::uint32_t bits = peek(count);
    skip(count);
    return bits;
  }
  void skip_to_byte() { skip(static_cast<int>((8 - position() % 8) % 8)); }
  void skip_bytes(std::size_t count) {
    // Only at a byte boundary: start reading afresh further on.
    const std::size_t target = position() / 8 + count;
    if (target > size_) fail("it ends within a block");
    next_byte_ = target;
    buffer_ = 0;
    available_ = 0;
    refill();
  }
  std::size_t position() const { return next_byte_ * 8 - static_cast<std::size_t>(available_); }

 private:
  void refill() {
    while (available_ <= 56) {
      const std::uint64_t byte = next_byte_ < size_ ? data_[next_byte_] : 0;
      buffer_ |= byte << available_;
      available_ += 8;
      ++next_byte_;
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t buffer_ = 0;
  int available_ = 0;
  // The next byte to go into the buffer; may run past the end, as zeros.
  std::size_t next_byte_ = 0;
};

constexpr int kMaxCodeLength = 15;

// A canonical Huffman code: codes of up to kFastBits bits through one lookup table on the
// next kFastBits bits of the stream (each entry the symbol and the length of its code), the
// rare longer ones bit by bit from the count of codes of each length. A table for every code
// length would cost more to fill, block after block, than the decoding it saves.
class HuffmanTable {
 public:
  static constexpr int kFastBits = 10;

  void build(const std::uint8_t* lengths, int count) {
    per_length_.fill(0);
    for (int i = 0; i < count; ++i) ++per_length_[lengths[i]];
    per_length_[0] = 0;
    // The symbols in code order: by length, then by value.
    std::array<int, kMaxCodeLength + 2> offsets{};
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      offsets[length + 1] = offsets[length] + per_length_[length];
    }
    symbols_.resize(static_cast<std::size_t>(count));
    for (int symbol = 0; symbol < count; ++symbol) {
      if (lengths[symbol] != 0)
        symbols_[static_cast<std::size_t>(offsets[lengths[symbol]]++)] = symbol;
    }
    table_.fill(0);
    std::uint32_t code = 0;
    std::size_t index = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      for (int i = 0; i < per_length_[length]; ++i, ++code, ++index) {
        if (code >= (1U << length)) fail("a code is over-subscribed");
        if (length > kFastBits) continue;
        // Codes go into the stream most significant bit first: index the table reversed.
        std::uint32_t reversed = 0;
        for (int bit = 0; bit < length; ++bit)
          reversed |= ((code >> bit) & 1U) << (length - 1 - bit);
        const auto entry = static_cast<std::uint16_t>(symbols_[index] << 4 | length);
        for (std::size_t at = reversed; at < table_.size(); at += std::size_t{1} << length) {
          table_[at] = entry;
        }
      }
      code <<= 1;
    }
  }

  int decode(BitReader& bits) const {
    const std::uint16_t entry = table_[bits.peek(kFastBits)];
    if (entry != 0) {
      bits.skip(entry & 15);
      return entry >> 4;
    }
    // A longer code: one bit at a time, as the canonical order assigns them.
    int code = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      code |= static_cast<int>(bits.take(1));
      const int count = per_length_[length];
      if (code - first < count) return symbols_[static_cast<std::size_t>(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    fail("a code that no table holds");
  }

 private:
  std::array<std::uint16_t, std::size_t{1} << kFastBits> table_{};
  std::array<int, kMaxCodeLength + 1> per_length_{};
  std::vector<int> symbols_;
};

constexpr std::array<std::uint8_t, 29> kLengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtraBits = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                             4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                             9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void read_dynamic_tables(BitReader& bits, HuffmanTable& literals, HuffmanTable& distances) {
  const int literal_count = static_cast<int>(bits.take(5)) + 257;
  const int distance_count = static_cast<int>(bits.take(5)) + 1;
  const int length_code_count = static_cast<int>(bits.take(4)) + 4;
  static constexpr std::array<int, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> code_lengths{};
  for (int i = 0; i < length_code_count; ++i) {
    code_lengths[static_cast<std::size_t>(kOrder[static_cast<std::size_t>(i)])] =
        static_cast<std::uint8_t>(bits.take(3));
  }
  HuffmanTable length_codes;
  length_codes.build(code_lengths.data(), 19);
  std::array<std::uint8_t, 288 + 32> lengths{};
  const int total = literal_count + distance_count;
  for (int i = 0; i < total;) {
    const int symbol = length_codes.decode(bits);
    int repeat = 1;
    std::uint8_t value = 0;
    if (symbol < 16) {
      value = static_cast<std::uint8_t>(symbol);
    } else if (symbol == 16) {
      if (i == 0) fail("a repeat with nothing before it");
      value = lengths[static_cast<std::size_t>(i - 1)];
      repeat = 3 + static_cast<int>(bits.take(2));
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int>(bits.take(3));
    } else {
      repeat = 11 + static_cast<int>(bits.take(7));
    }
    if (i + repeat > total) fail("code lengths run past their count");
    std::fill_n(lengths.begin() + i, repeat, value);
    i += repeat;
  }
  literals.build(lengths.data(), literal_count);
  distances.build(lengths.data() + literal_count, distance_count);
}

void fixed_tables(HuffmanTable& literals, HuffmanTable& distances) {
  std::array<std::uint8_t, 288> lengths{};
  std::fill(lengths.begin(), lengths.begin() + 144, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  std::fill(lengths.begin() + 280, lengths.end(), 8);
  literals.build(lengths.data(), 288);
  std::array<std::uint8_t, 30> distance_lengths{};
  distance_lengths.fill(5);
  distances.build(distance_lengths.data(), 30);
}

// Takes the symbols of one compressed block up to and with its end-of-block code.
void skip_symbols(BitReader& bits, const HuffmanTable& literals, const HuffmanTable& distances) {
  while (true) {
    const int symbol = literals.decode(bits);
    if (symbol < 256) continue;
    if (symbol == 256) return;
    const int length = symbol - 257;
    if (length >= static_cast<int>(kLengthExtraBits.size())) fail("a length code out of range");
    bits.skip(kLengthExtraBits[static_cast<std::size_t>(length)]);
    const int distance = distances.decode(bits);
    if (distance >= static_cast<int>(kDistanceExtraBits.size())) {
      fail("a distance code out of range");
    }
    bits.skip(kDistanceExtraBits[static_cast<std::size_t>(distance)]);
  }
}

}  // namespace

std::size_t unfinish_deflate_stream(std::vector<std::uint8_t>& buffer, std::size_t size) {
  if (buffer.size() < size + kUnfinishedExtraBytes) buffer.resize(size + kUnfinishedExtraBytes);
  return unfinish_deflate_stream(buffer.data(), size, buffer.size());
}

std::size_t unfinish_deflate_stream(std::uint8_t* buffer, std::size_t size, std::size_t capacity) {
  if (capacity < size + kUnfinishedExtraBytes) fail("no room for the end of the stream");
  BitReader bits(buffer, size);
  HuffmanTable literals;
  HuffmanTable distances;
  std::size_t final_header = 0;
  while (true) {
    const std::size_t header = bits.position();
    const bool final = bits.take(1) != 0;
    const std::uint32_t type = bits.take(2);
    if (type == 0) {
      bits.skip_to_byte();
      const std::uint32_t length = bits.take(16);
      if ((bits.take(16) ^ length) != 0xffff) fail("a stored block's length check fails");
      bits.skip_bytes(length);
    } else if (type == 1 || type == 2) {
      if (type == 1) {
        fixed_tables(literals, distances);
      } else {
        read_dynamic_tables(bits, literals, distances);
      }
      skip_symbols(bits, literals, distances);
    } else {
      fail("a block of the reserved type");
    }
    if (final) {
      final_header = header;
      break;
    }
  }
  const std::size_t end = bits.position();
  buffer[final_header / 8] &= static_cast<std::uint8_t>(~(1U << (final_header % 8)));
  // Whatever follows the last code in its byte becomes 0, and so do the three header bits of
  // the empty stored block (not final, type 0) and the padding to the next byte; then come
  // the block's length 0 and its complement.
  const std::size_t padded = (end + 3 + 7) / 8;
  if (end % 8 != 0) buffer[end / 8] &= static_cast<std::uint8_t>((1U << (end % 8)) - 1);
  std::fill(buffer + (end + 7) / 8, buffer + padded, 0);
  static constexpr std::uint8_t kEmptyLength[] = {0x00, 0x00, 0xff, 0xff};
  std::copy(std::begin(kEmptyLength), std::end(kEmptyLength), buffer + padded);
  return padded + 4;
}

}  // namespace qmrk::capture
