#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmrk::capture {

// Makes a complete raw deflate stream (RFC 1951), the first `size` bytes of `buffer`, the
// first part of a longer one: the final
// mark of its last block is cleared and an empty stored block is appended, which ends it on a
// byte boundary, so that the next part's stream can follow it directly. Streams compressed
// apart (on several threads, for one) then join into one valid stream by concatenation.
//
// The blocks are walked to find the last one and the bit where it ends; nothing is decoded
// into output, so this costs a small part of what compressing cost. Returns the new size of
// the stream, at most kUnfinishedExtraBytes more than it was; the buffer grows when it has no
// room for them. Throws std::runtime_error when the stream is malformed or incomplete.
std::size_t unfinish_deflate_stream(std::vector<std::uint8_t>& buffer, std::size_t size);
inline constexpr std::size_t kUnfinishedExtraBytes = 5;
// The same in a buffer of `capacity` bytes, which must have room for the bytes more.
std::size_t unfinish_deflate_stream(std::uint8_t* buffer, std::size_t size, std::size_t capacity);

}  // namespace qmrk::capture
